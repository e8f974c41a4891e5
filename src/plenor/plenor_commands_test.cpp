/*
 * Drives the upload commands by name with JSON payloads, as one sequence over a shared fake app.
 * The slot is registered in SetUp, so what begin stores is there for the later chunk and cancel
 * calls. TMPDIR is changed for the whole process and put back after the test.
 */
#include "plenor/plenor_commands.hpp"

#include <stdlib.h>

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "packages/download_slot.hpp"
#include "testing/command_call.hpp"
#include "testing/fakes.hpp"
#include "testing/files.hpp"

namespace orlim {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::call_command;

// The upload's rows as the page calls them, with TMPDIR pointing at a scratch folder.
class PlenorUploadRows : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    // Copied before setenv, which may invalidate the pointer from getenv.
    saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("TMPDIR", scratch.path().c_str(), 1);
    app->states().manage(std::make_shared<PlenorSlot>());
  }
  void TearDown() override {
    // A variable that was unset is unset again, not left as empty text.
    if (saved) ::setenv("TMPDIR", saved->c_str(), 1);
    else ::unsetenv("TMPDIR");
  }
  std::string call(const std::string& command, const json& payload) {
    return call_command(family, command, payload, app);
  }

  ::orlim::testing::ScratchDir scratch{"orlim-plenor-rows"};
  std::optional<std::string> saved;
  std::shared_ptr<fw::testing::FakeApp> app = std::make_shared<fw::testing::FakeApp>();
  commands::ShellContext shell{"https://app.orlim.example/app/remote-sensing"};
  // Members are initialised in the order of declaration, so the shell this is built from must
  // stand above it.
  commands::Family family = plenor_family(shell);
};

TEST_F(PlenorUploadRows, BeginChunkCancel) {
  const std::string file = scratch.sub("orlim-plenor/game.AppImage");
  EXPECT_EQ(call("orlim_plenor_begin", {{"filename", "game.AppImage"}, {"total", 6}}), json(file).dump());
  EXPECT_EQ(call("orlim_plenor_chunk", {{"data", "QUJD"}}), "3");
  EXPECT_EQ(call("orlim_plenor_chunk", {{"data", "REVG"}}), "6");
  // A chunk that does not decode adds nothing: the file still holds the six bytes of the first
  // two.
  EXPECT_EQ(call("orlim_plenor_chunk", {{"data", "R-"}}), "! bad base64");
  EXPECT_EQ(testing::slurp(file), "ABCDEF");
  EXPECT_TRUE(app->events.empty() && app->event_texts.empty()) << "the installer's chunks send no event";

  EXPECT_EQ(call("orlim_plenor_cancel", json::object()), "null");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(call("orlim_plenor_chunk", {{"data", "QUJD"}}), "! no download in progress");
  EXPECT_EQ(call("orlim_plenor_cancel", json::object()), "null") << "nothing to cancel is no error";
  // The kind is judged at begin, by the file name, before any data is sent.
  EXPECT_EQ(call("orlim_plenor_begin", {{"filename", "notes.txt"}}), "! unsupported installer kind");
}

}  // namespace
}  // namespace orlim
