#include "remote_desktop/remote_desktop.hpp"

#include <unistd.h>

#include "base/process.hpp"
#include "base/self_exe.hpp"
#include "remote_desktop/remote_engine.hpp"
#include "remote_desktop/remote_password.hpp"

namespace orlim::rd {

namespace {

constexpr const char* kNotInstalled = "engine not installed";

std::string file_name(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Runs with the shell's own standard streams and waits; a failed run is an error.
Result<nlohmann::json> run_attended(std::vector<std::string> argv, const RdEnv& env) {
  const std::string program = argv.front();
  Command command{.argv = std::move(argv), .in = Stdio::Inherit, .out = Stdio::Inherit, .err = Stdio::Inherit};
  command.path_env = env.path_env;
  auto status = run_and_wait(command);
  if (!status) return std::move(status).take_error();
  if (auto failed = failure_text(program, *status)) return Error{*failed};
  return nlohmann::json(nullptr);
}

}  // namespace

RdEnv rd_env_from_process() {
  auto exe = current_executable();
  return RdEnv{remote_engine_candidates(exe ? std::optional<std::string>(*exe) : std::nullopt), std::nullopt,
               ::geteuid()};
}

Result<nlohmann::json> rd_start(const RdEnv& env) {
  return run_attended({"systemctl", "--user", "start", "orlim-remote-desktop.service"}, env);
}

Result<nlohmann::json> rd_set_password(const std::string& password, const RdEnv& env) {
  if (!password_acceptable(password)) return Error{"bad password"};
  auto engine = find_engine(env.engine_candidates);
  if (!engine) return Error{kNotInstalled};
  // pkexec runs it as root: only a path that no other account can change will do.
  auto trusted = trusted_engine_path(*engine, env.uid);
  if (!trusted) return Error{kNotInstalled};
  return run_attended({"pkexec", *trusted, "--password", password}, env);
}

Result<nlohmann::json> rd_new_password(const RdEnv& env) {
  auto engine = find_engine(env.engine_candidates);
  if (!engine) return Error{kNotInstalled};
  // Nobody reads what it prints: both streams go to /dev/null.
  auto output = run_engine_capture(*engine, "--orlim-new-password", {});
  if (!output) return std::move(output).take_error();
  if (auto failed = failure_text(file_name(*engine), output->status)) return Error{*failed};
  return nlohmann::json(nullptr);
}

Result<nlohmann::json> rd_info(const RdEnv& env) {
  auto engine = find_engine(env.engine_candidates);
  if (!engine) return nlohmann::json{{"installed", false}};
  auto output = run_engine_capture(*engine, "--orlim-info", {.out = kEngineInfoCap});
  if (!output) return std::move(output).take_error();
  return parse_engine_info(output->text);
}

}  // namespace orlim::rd
