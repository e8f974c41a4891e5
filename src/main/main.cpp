#include "base/process.hpp"
#include "main/run_shell.hpp"
#include "shared-signin/src/http_client.hpp"

int main(int argc, char** argv) {
  orlim::reset_inherited_signals();
  // libcurl's global state must be set up before any thread exists.
  orlim::signin::init_signin_http_globals();
  orlim::run_shell(argc, argv, ORLIM_PANEL_URL);
}
