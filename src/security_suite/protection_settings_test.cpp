/*
 * Checks the settings commands by running short sequences of them on a state with chosen contents.
 * Each table row gives the starting contents, the steps and the reply expected from the last step,
 * so a change is checked through the reply of a later command. A separate test looks at the text
 * of a reply, because comparing JSON values does not show the order of keys.
 */
#include "security_suite/protection_settings.hpp"

#include <functional>

#include <gtest/gtest.h>

namespace orlim::security {
namespace {

using nlohmann::json;

using Step = std::function<Result<json>(SecurityState&)>;

struct Case {
  const char* name;
  // Filled by position: the real-time switch, its folders, the shielded folders, then the
  // quarantine entries by name, each with its original path and content. An empty first brace
  // means the switch is off.
  SecurityContents initial;
  std::vector<Step> steps;  // every reply but the last is dropped
  json last_reply;
};

// The lambda captures f by value because it runs long after add has returned and its parameter is
// gone.
Step add(std::string f) { return [f](SecurityState& s) { return shield_add(s, f); }; }
Step remove(std::string f) { return [f](SecurityState& s) { return shield_remove(s, f); }; }

TEST(ProtectionSettings, RepliesAfterSteps) {
  // Some rows start from contents that the commands could not build themselves: a, b, a holds a
  // duplicate, which shield_add would refuse, and removing a must leave just b. Rows that end in
  // status, schedule, exclusions or history show what the earlier steps left behind, for example
  // that schedule_add still leaves an empty list.
  const std::vector<Case> cases = {
      {"status of a fresh state", {}, {status},
       json::parse(R"({"quarantine_count":0,"rt_dirs":[],"rt_on":false,"shield":[]})")},
      {"status shows injected contents",
       {true, {"/home/u/Downloads"}, {"/srv", "/opt"}, {{"a.txt", {"x/a.txt", "abc"}}, {"b", {"b", ""}}}},
       {status},
       json::parse(R"({"quarantine_count":2,"rt_dirs":["/home/u/Downloads"],"rt_on":true,"shield":["/srv","/opt"]})")},
      {"rt_protect off answers the unchanged dirs", {true, {"/d1", "/d2"}, {}, {}},
       {[](SecurityState& s) { return rt_protect(s, false); }},
       json::parse(R"({"dirs":["/d1","/d2"],"on":false})")},
      {"rt_protect then status", {true, {"/d1"}, {}, {}},
       {[](SecurityState& s) { return rt_protect(s, false); }, status},
       json::parse(R"({"quarantine_count":0,"rt_dirs":["/d1"],"rt_on":false,"shield":[]})")},
      {"add keeps the order of adding", {}, {add("/b"), add("/a"), add("/c")},
       json::parse(R"({"folders":["/b","/a","/c"]})")},
      {"duplicate add is no error and adds nothing", {}, {add("/a"), add("/b"), add("/a")},
       json::parse(R"({"folders":["/a","/b"]})")},
      {"x and x/ are both kept", {}, {add("x"), add("x/")}, json::parse(R"({"folders":["x","x/"]})")},
      {"case is not folded", {}, {add("/Data"), add("/data")}, json::parse(R"({"folders":["/Data","/data"]})")},
      {"empty text is a folder like any other", {}, {add("")}, json::parse(R"({"folders":[""]})")},
      {"removing an absent folder answers the list", {{}, {}, {"/a", "/b"}, {}}, {remove("/c")},
       json::parse(R"({"folders":["/a","/b"]})")},
      {"removing x leaves x/", {}, {add("x"), add("x/"), remove("x")}, json::parse(R"({"folders":["x/"]})")},
      {"one remove takes every equal text", {{}, {}, {"a", "b", "a"}, {}}, {remove("a")},
       json::parse(R"({"folders":["b"]})")},
      {"initial a,a minus a is empty", {{}, {}, {"a", "a"}, {}}, {remove("a")}, json::parse(R"({"folders":[]})")},
      {"shield_folders after changes", {{}, {}, {"/a"}, {}}, {add("/b"), remove("/a"), shield_folders},
       json::parse(R"({"folders":["/b"]})")},
      {"schedule stays empty after schedule_add", {},
       {[](SecurityState& s) { return schedule_add(s, "daily", "03:00"); }, schedule},
       json::parse(R"({"items":[]})")},
      {"schedule_add repeats its arguments", {},
       {[](SecurityState& s) { return schedule_add(s, "weekly", "Mon 04:30"); }},
       json::parse(R"({"added":{"mode":"weekly","time":"Mon 04:30"}})")},
      {"schedule_remove repeats its id", {}, {[](SecurityState& s) { return schedule_remove(s, "7"); }},
       json::parse(R"({"removed":"7"})")},
      {"exclusions stay empty after exclusion_add", {},
       {[](SecurityState& s) { return exclusion_add(s, "/tmp"); }, exclusions}, json::parse(R"({"paths":[]})")},
      {"exclusion_add repeats its path", {}, {[](SecurityState& s) { return exclusion_add(s, "/tmp"); }},
       json::parse(R"({"added":"/tmp"})")},
      {"exclusion_remove repeats its path", {}, {[](SecurityState& s) { return exclusion_remove(s, "/x"); }},
       json::parse(R"({"removed":"/x"})")},
      {"history is always empty", {}, {add("/a"), history}, json::parse(R"({"events":[]})")},
      {"settings leave shield and switch alone", {{}, {"/r"}, {"/s"}, {}},
       {[](SecurityState& s) { return exclusion_add(s, "/s"); },
        [](SecurityState& s) { return schedule_add(s, "m", "t"); }, status},
       json::parse(R"({"quarantine_count":0,"rt_dirs":["/r"],"rt_on":false,"shield":["/s"]})")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new state for each row, so no row sees the changes of another.
    SecurityState state(c.initial);
    // The starting value is only a placeholder: every row has at least one step, and each step
    // overwrites it.
    Result<json> reply = json();
    for (const Step& step : c.steps) reply = step(state);
    // Stops at the first reply that is an error, since reading a value from it on the next line
    // would make no sense.
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(*reply, c.last_reply);
  }
}

// Compares the dumped text, not the value. nlohmann::json keeps object keys sorted, so
// quarantine_count comes first and rt_dirs goes before rt_on, whatever order the code lists them
// in.
TEST(ProtectionSettings, KeysGoOutInByteOrder) {
  SecurityState state(SecurityContents{true, {"/r"}, {"/s"}, {}});
  EXPECT_EQ(status(state)->dump(), R"({"quarantine_count":0,"rt_dirs":["/r"],"rt_on":true,"shield":["/s"]})");
}

}  // namespace
}  // namespace orlim::security
