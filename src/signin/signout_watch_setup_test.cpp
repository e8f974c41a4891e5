#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/testing_fakes.hpp"
#include "main/env.hpp"
#include "main/setup_shell.hpp"

namespace orlim {
namespace {

constexpr const char* kStart = "https://app.orlim.example/app/remote-sensing?standalone=1&sv=1.0.1.52";

// The setup hook hands the watchers the main window and the start address, never the
// hand-off address, after the main window exists and before the splash watcher starts.
TEST(SetupInstallsSignoutWatchers, MainWindowAndStartAddress) {
  auto app = std::make_shared<fw::testing::FakeApp>();
  std::vector<std::string> order;
  SetupEnv env{env_from({}),
               [](const std::string&) -> std::optional<std::string> {
                 return std::string("https://app.orlim.example/api/sso/session?ticket=t&next=%2F");
               },
               [&](fw::Window, fw::AppHandle) { order.push_back("splash watcher"); },
               [&](const fw::Window& main, const std::string& start) -> Result<void> {
                 order.push_back("signout watchers " + main->label() + " " + start);
                 return {};
               }};
  ASSERT_TRUE(setup_shell(app, "T", kStart, env).ok());
  EXPECT_EQ(order, (std::vector<std::string>{std::string("signout watchers main ") + kStart, "splash watcher"}));
}

}  // namespace
}  // namespace orlim
