/*
 * Drives the file manager commands through their family table, as a panel would call them, and
 * checks the answer texts and the effects on a scratch folder. Table ties a panel address to a
 * family built for it, so the same call can be tried from the right app and from another. The
 * tests cover the order of argument check, refusal and work, the accepted range of the search
 * limit, and the link from command names to their functions.
 */
#include "file_manager/file_manager_commands.hpp"

#include <chrono>
#include <filesystem>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "commands/family.hpp"
#include "file_manager/tests/fixture.hpp"
#include "testing/command_call.hpp"
#include "testing/fakes.hpp"

namespace orlim {
namespace {

using nlohmann::json;

// Calls one command of the family's table and waits for its one answer.
class Table {
 public:
  explicit Table(const char* panel) : shell_(panel), family_(file_manager_family(shell_)) {}

  // The answer is one text: the reply's JSON, or "! " followed by the error.
  std::string call(const std::string& command, const json& payload) {
    return ::orlim::testing::call_command(family_, command, payload, app_);
  }
  const commands::Family& family() const { return family_; }

 private:
  // Must stay declared before family_, which is built from it: members are initialised in the
  // order of declaration.
  commands::ShellContext shell_;
  commands::Family family_;
  std::shared_ptr<fw::testing::FakeApp> app_ = std::make_shared<fw::testing::FakeApp>();
};

constexpr const char* kFileManagerPanel = "https://app.orlim.example/app/file-manager?standalone=1";
constexpr const char* kRemoteSensingPanel = "https://app.orlim.example/app/remote-sensing?standalone=1&sv=1.0.1.52";

TEST(FileManagerTable, OtherPanelsAreRefusedAfterTheArgumentsAndBeforeAnyWork) {
  fm::testing::Scratch s;
  Table table(kRemoteSensingPanel);
  const std::string p = s.at("new.txt");
  // Each payload is well formed, so the refusal can come only from the panel and not from the
  // arguments.
  const std::pair<const char*, json> calls[] = {
      {"fm_roots", json::object()},
      {"fm_list", {{"path", s.root()}}},
      {"fm_search", {{"root", s.root()}, {"query", ""}}},
      {"fm_preview", {{"path", p}}},
      {"fm_open", {{"path", p}}},
      {"fm_new_file", {{"path", p}}},
      {"fm_mkdir", {{"path", p}}},
      {"fm_rename", {{"path", p}, {"name", "x"}}},
      {"fm_move", {{"sources", {p}}, {"dest", s.root()}}},
      {"fm_copy", {{"sources", {p}}, {"dest", s.root()}}},
      {"fm_trash", {{"paths", {p}}}},
      {"fm_props", {{"path", p}}},
  };
  // A command added to the family without a row here fails this count.
  ASSERT_EQ(table.family().commands.size(), std::size(calls));
  for (const auto& [name, payload] : calls) {
    EXPECT_EQ(table.call(name, payload), "! file commands are only available in the File Manager app") << name;
  }
  // fm_new_file and fm_mkdir were both asked to make this path, so its absence shows that the
  // refusal came before the work.
  EXPECT_FALSE(std::filesystem::exists(p));
  // Still on the refused panel: the missing key is reported instead of the refusal, which shows
  // that arguments are read first.
  EXPECT_EQ(table.call("fm_list", json::object()),
            "! invalid args `path` for command `fm_list`: command fm_list missing required key path");
}

TEST(FileManagerTable, SearchLimitIsANonNegativeInteger) {
  fm::testing::Scratch s;
  for (const char* n : {"a1", "a2", "a3"}) s.file(n);
  Table table(kFileManagerPanel);
  const auto count = [](const std::string& answer) {
    const json j = json::parse(answer);
    return std::to_string(j["entries"].size()) + (j["complete"].get<bool>() ? " complete" : " cut");
  };
  struct Row {
    const char* limit;  // JSON text; nullptr leaves the key out
    std::string answer;
  };
  // The reason after the prefix is the argument reader's own wording.
  const std::string bad = "! invalid args `limit` for command `fm_search`: ";
  // Three files match, so a limit of 0 or 2 cuts the reply, and null counts as absent.
  // 18446744073709551615 is the largest 64-bit unsigned value and passes; one more does not fit.
  // 5.0 and 1e3 are whole in value but parse as floating point, so they are refused like 2.5.
  const Row rows[] = {
      {nullptr, "3 complete"},
      {"null", "3 complete"},
      {"0", "0 cut"},
      {"2", "2 cut"},
      {"1000", "3 complete"},
      {"18446744073709551615", "3 complete"},
      {"-1", bad},
      {"2.5", bad},
      {"5.0", bad},
      {"1e3", bad},
      {"18446744073709551616", bad},
      {"\"10\"", bad},
      {"true", bad},
  };
  for (const auto& r : rows) {
    json payload = {{"root", s.root()}, {"query", "a"}};
    // Parsing the limit from text keeps the number type that its spelling gives, which is what the
    // rows tell apart.
    if (r.limit) payload["limit"] = json::parse(r.limit);
    const std::string answer = table.call("fm_search", payload);
    EXPECT_EQ(answer[0] == '!' ? answer.substr(0, bad.size()) : count(answer), r.answer) << (r.limit ? r.limit : "absent");
  }
}

// The calls build on each other, so their order matters: a.txt makes the new file "a (2).txt",
// which becomes b.txt, is copied into d and moved on to d/e, where the last check finds it.
TEST(FileManagerTable, CommandsReachTheirBodies) {
  fm::testing::Scratch s;
  s.file("a.txt", "hello");
  Table table(kFileManagerPanel);
  EXPECT_EQ(json::parse(table.call("fm_list", {{"path", s.root()}}))["entries"][0]["name"], "a.txt");
  EXPECT_EQ(table.call("fm_preview", {{"path", s.at("a.txt")}}), R"({"kind":"text","text":"hello","truncated":false})");
  EXPECT_EQ(table.call("fm_props", {{"path", s.at("none")}}), "! not found");
  EXPECT_EQ(table.call("fm_new_file", {{"path", s.at("a.txt")}}), json({{"path", s.at("a (2).txt")}}).dump());
  EXPECT_EQ(table.call("fm_mkdir", {{"path", s.at("d/e")}}), json({{"path", s.at("d/e")}}).dump());
  EXPECT_EQ(table.call("fm_rename", {{"path", s.at("a (2).txt")}, {"name", "b.txt"}}),
            json({{"path", s.at("b.txt")}}).dump());
  EXPECT_EQ(table.call("fm_copy", {{"sources", {s.at("b.txt")}}, {"dest", s.at("d")}}), R"({"done":1})");
  EXPECT_EQ(table.call("fm_move", {{"sources", {s.at("d/b.txt")}}, {"dest", s.at("d/e")}}), R"({"done":1})");
  EXPECT_EQ(table.call("fm_trash", {{"paths", json::array()}}), R"({"done":0})");
  // A bare string is not taken as a list of one; rfind from position 0 tests the prefix only.
  EXPECT_EQ(table.call("fm_copy", {{"sources", "x"}, {"dest", s.root()}}).rfind("! invalid args `sources`", 0), 0u);
  EXPECT_EQ(json::parse(table.call("fm_roots", json::object()))["sep"], "/");
  EXPECT_TRUE(std::filesystem::exists(s.at("d/e/b.txt")));
}

}  // namespace
}  // namespace orlim
