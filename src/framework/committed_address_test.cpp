/*
 * Drives CommittedAddress through sequences of load events and checks the address, the
 * own-document flag and the admitted senders that result. Two helpers replay short step strings,
 * and tables of named rows supply the sequences. The last test checks origin_of by itself, on
 * which the other origin decisions rest.
 */
#include <gtest/gtest.h>

#include "framework/committed_address.hpp"

namespace orlim::fw {
namespace {

// Steps: "S" started, "C <uri>" committed, "F" failed before commit, "U <uri>" address changed,
// "P" the failed-load page committed.
std::optional<std::string> after(const std::vector<std::string>& steps) {
  // Each call starts from a fresh object, so rows cannot affect one another. A step that matches
  // no form is skipped without an error, so a mistyped step shows up only through a wrong result.
  CommittedAddress a;
  for (const auto& s : steps) {
    if (s == "S") a.load_started();
    else if (s == "F") a.load_failed_before_commit();
    else if (s == "P") a.failed_load_page_committed();
    else if (s.rfind("C ", 0) == 0) a.load_committed(s.substr(2));
    else if (s.rfind("U ", 0) == 0) a.uri_changed(s.substr(2));
  }
  return a.current();
}

// Returns the whole object, for checks that need more than current(). It knows no "U" step: one
// given here would be skipped silently.
CommittedAddress address_after(const std::vector<std::string>& steps) {
  CommittedAddress a;
  for (const auto& s : steps) {
    if (s == "S") a.load_started();
    else if (s == "F") a.load_failed_before_commit();
    else if (s == "P") a.failed_load_page_committed();
    else if (s.rfind("C ", 0) == 0) a.load_committed(s.substr(2));
  }
  return a;
}

// The failed-load page is no document of the window's own, and no sender on it is admitted.
TEST(CommittedAddress, FailedLoadPage) {
  // Only a commit changes which document counts. In S, F, S, P, S, F the last failure merely
  // clears the pending flag, so the failed-load page is still the committed one and the answer
  // stays false.
  const std::string app = "https://app.orlim.example/app/remote-sensing";
  const struct {
    const char* name;
    std::vector<std::string> steps;
    bool own_document;
  } rows[] = {
      {"nothing loaded", {}, false},
      {"first load failed", {"S", "F"}, false},
      {"failed page shown", {"S", "F", "S", "P"}, false},
      {"retry failed again on the failed page", {"S", "F", "S", "P", "S", "F"}, false},
      {"retry loaded the page", {"S", "F", "S", "P", "S", "C " + app}, true},
      {"a page of its own", {"S", "C " + app}, true},
      {"a later load failed over a page of its own", {"S", "C " + app, "S", "F"}, true},
  };
  for (const auto& row : rows) EXPECT_EQ(address_after(row.steps).has_own_document(), row.own_document) << row.name;

  // A load is no longer pending here, so current() does return the failed-load address. The
  // refusal comes from origin_of, which finds no "//" after the colon and gives no origin; that is
  // why even the senders "null" and "" do not match.
  const CommittedAddress shown = address_after({"S", "F", "S", "P"});
  for (const char* sender : {"null", "https://app.orlim.example", "about:blank", ""}) {
    EXPECT_EQ(address_for_message(shown, sender), std::nullopt) << sender;
  }
}

TEST(CommittedAddress, FollowsTheDocumentThatCommitted) {
  using V = std::vector<std::string>;
  const std::optional<std::string> none;
  struct Row {
    const char* name;
    V steps;
    std::optional<std::string> want;
  };
  const std::string app = "https://app.orlim.example/app/remote-sensing";
  // Pending is a flag, not a counter: in S, C, S, S, F the single F is enough to bring the address
  // back. A change reported during a load is dropped, not saved up, so S, C, S, U, F ends at the
  // address without "#x".
  std::vector<Row> rows = {
      {"nothing loaded yet", {}, none},
      {"first load not committed", {"S"}, none},
      {"address announced before the load starts", {"U " + app}, none},
      {"committed", {"S", "C " + app}, app},
      {"next load started: refused until it commits", {"S", "C " + app, "S"}, none},
      {"next load commits", {"S", "C " + app, "S", "C https://other.example/"}, "https://other.example/"},
      {"failed load keeps the previous address", {"S", "C " + app, "S", "F"}, app},
      {"replaced load that never commits", {"S", "C " + app, "S", "S", "F"}, app},
      {"same-document navigation", {"S", "C " + app, "U " + app + "#tab"}, app + "#tab"},
      {"history push within the origin", {"S", "C " + app, "U https://app.orlim.example/other?q=1"},
       "https://app.orlim.example/other?q=1"},
      {"cross-origin change is a new load, not yet committed", {"S", "C " + app, "U https://evil.example/"}, app},
      {"other port is another origin", {"S", "C " + app, "U https://app.orlim.example:8443/"}, app},
      {"other scheme is another origin", {"S", "C " + app, "U http://app.orlim.example/"}, app},
      {"address change while a load is pending", {"S", "C " + app, "S", "U " + app + "#x", "F"}, app},
      {"opaque document takes no same-document change", {"S", "C about:blank", "U about:blank#x"}, "about:blank"},
  };
  // Comparing optionals lets one check cover both outcomes: a row that wants none fails if there
  // is an address, even an empty one.
  for (const auto& row : rows) EXPECT_EQ(after(row.steps), row.want) << row.name;
}

// Sets up the state directly instead of replaying steps, since load_committed works without a
// load_started before it. A sender is admitted only if it equals the committed address's origin
// exactly, port included.
TEST(CommittedAddress, MessagesAreCheckedOnlyAgainstTheirOwnDocument) {
  struct Row {
    const char* name;
    std::optional<std::string> committed;
    bool pending;
    std::string sender;
    bool admitted;
  };
  std::vector<Row> rows = {
      {"sender of the committed document", "https://app.orlim.example/a", false, "https://app.orlim.example", true},
      {"late message of the replaced page", "https://app.orlim.example/a", false, "https://evil.example", false},
      {"sender on another port", "https://app.orlim.example/a", false, "https://app.orlim.example:8443", false},
      {"local page", "orlim://localhost/index.html", false, "orlim://localhost", true},
      {"nothing committed", std::nullopt, false, "https://app.orlim.example", false},
      {"load in progress", "https://app.orlim.example/a", true, "https://app.orlim.example", false},
      {"opaque document", "about:blank", false, "null", false},
  };
  for (const auto& row : rows) {
    CommittedAddress a;
    if (row.committed) a.load_committed(*row.committed);
    // Has to follow the commit, because load_committed clears the pending flag and the "load in
    // progress" row would otherwise test a finished load.
    if (row.pending) a.load_started();
    EXPECT_EQ(address_for_message(a, row.sender).has_value(), row.admitted) << row.name;
  }
}

// Covers lower-casing, the kept port, an authority with nothing after it, and addresses that have
// no origin.
TEST(CommittedAddress, OriginOfAnAddress) {
  struct Row {
    const char* uri;
    std::optional<std::string> want;
  };
  // In the address with a password, the authority runs from index 8 to the slash at 25. The "@" at
  // 15 moves its start to 16, leaving "h.example", while the "@" in "/x@y" lies beyond the end and
  // is ignored.
  std::vector<Row> rows = {
      {"https://App.Example:8443/a?b#c", "https://app.example:8443"},
      {"orlim://localhost/index.html", "orlim://localhost"},
      {"https://h", "https://h"},
      {"https://user:pw@h.example/x@y", "https://h.example"},
      {"about:blank", std::nullopt},
      {"data:text/html,x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(origin_of(row.uri), row.want) << row.uri;
}

}  // namespace
}  // namespace orlim::fw
