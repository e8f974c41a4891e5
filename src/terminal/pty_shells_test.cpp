#include "terminal/pty_shells.hpp"

#include <gtest/gtest.h>

#include "terminal/terminal_test_fixture.hpp"

namespace orlim {
namespace {

using testing::make_file;
using testing::make_folder;
using testing::make_link;
using testing::ScratchDir;

std::vector<std::string> paths(const nlohmann::json& answer) {
  std::vector<std::string> out;
  for (const auto& e : answer.at("shells")) out.push_back(e.at("path").get<std::string>());
  return out;
}

TEST(PtyShells, UserShellFirstThenTheSystemList) {
  ScratchDir dir;
  // The fixture's own bin and usr/bin stand for /bin and /usr/bin.
  const std::string b = make_folder(dir, "bin"), ub = make_folder(dir, "usr/bin"), us = make_folder(dir, "usr/sbin");
  for (const auto& p : {b + "/sh", b + "/bash", ub + "/bash", b + "/rbash", ub + "/sh", us + "/nologin", b + "/zsh",
                        ub + "/shell-x"}) {
    make_file(dir, p.substr(dir.path().size() + 1), "");
  }
  make_link(dir, "bin/broken", dir.path() + "/absent");
  const std::string root = dir.path();
  const std::string standard = b + "/sh\n" + b + "/bash\n" + ub + "/bash\n" + b + "/rbash\n" + ub + "/sh\n" + us +
                               "/nologin\n" + b + "/bash\n";
  struct Row {
    const char* name;
    std::optional<std::string> shell;
    std::optional<std::string> file;  // none: no list at all
    std::vector<std::string> expected;
  };
  // "/usr/bin/sh" is skipped as text, so the fixture writes it literally in one row.
  const Row rows[] = {
      {"user's shell first, no repeat, same file under two names", b + "/bash", standard, {b + "/bash", b + "/sh", ub + "/bash"}},
      {"user's shell missing", root + "/nowhere", standard, {b + "/sh", b + "/bash", ub + "/bash"}},
      {"spaces trimmed, comments and blank lines skipped", root + "/nowhere",
       "  " + b + "/zsh  \r\n# " + b + "/sh\n\n   \nrelative/sh\n", {b + "/zsh"}},
      {"/usr/bin/sh anywhere in the line", root + "/nowhere", "/usr/bin/shell-x\n" + ub + "/shell-x\n" + b + "/sh\n",
       {b + "/sh"}},
      {"missing and broken entries skipped", root + "/nowhere", b + "/broken\n" + b + "/absent\n" + b + "/zsh\n",
       {b + "/zsh"}},
      {"no list: at most the user's shell", b + "/zsh", std::nullopt, {b + "/zsh"}},
      {"no list and no user's shell", root + "/nowhere", std::nullopt, {}},
      {"not UTF-8: as if empty", b + "/zsh", b + "/sh\n\xFF\n", {b + "/zsh"}},
      {"NUL in a line skipped", root + "/nowhere", b + std::string("/sh\0-evil\n", 10) + b + "/zsh\n", {b + "/zsh"}},
  };
  for (const auto& row : rows) {
    const std::string list = row.file ? make_file(dir, "shells", *row.file) : root + "/no-shells";
    auto answer = pty_shells(TerminalEnv{.shell = row.shell}, list);
    ASSERT_TRUE(answer.ok()) << row.name;
    EXPECT_EQ(paths(*answer), row.expected) << row.name;
  }
}

TEST(PtyShells, UnsetShellStartsWithBinBash) {
  ScratchDir dir;
  const std::string list = make_file(dir, "shells", "/bin/bash\n");
  auto answer = pty_shells(TerminalEnv{}, list);
  ASSERT_TRUE(answer.ok());
  // /bin/bash exists on every machine these tests run on.
  ASSERT_EQ(paths(*answer), std::vector<std::string>{"/bin/bash"});
  EXPECT_EQ(answer->dump(), R"({"shells":[{"id":"bash","name":"bash","path":"/bin/bash"}]})");
}

TEST(PtyShells, EntryNames) {
  ScratchDir dir;
  const std::string bin = make_folder(dir, "bin");
  const std::string fish = make_file(dir, "bin/fish", "");
  const std::string bash = make_file(dir, "bin/bash", "");
  std::unordered_set<std::string> seen;
  std::vector<ShellEntry> list;
  add_shell_entry(seen, list, fish);
  add_shell_entry(seen, list, "/");
  add_shell_entry(seen, list, bin + "/../bin/bash");
  add_shell_entry(seen, list, bash);
  add_shell_entry(seen, list, fish);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(nlohmann::json(list[0]), (nlohmann::json{{"id", "fish"}, {"name", "fish"}, {"path", fish}}));
  EXPECT_EQ(list[1].id, "/") << "no file name: the whole path";
  EXPECT_EQ(list[2].id, "bash");
  EXPECT_EQ(list[3].id, "bash") << "two entries may share an id";
}

}  // namespace
}  // namespace orlim
