// The address of the document a web view has committed, as the access check sees it.
// Fed from the web view's load events; pure so that its rules are testable without a display.
#pragma once

#include <optional>
#include <string>

namespace orlim::fw {

// What the page shown for a failed first load counts as: an opaque address of no origin,
// whatever address the engine gives that document.
inline constexpr const char* kFailedLoadAddress = "about:orlim-load-failed";

class CommittedAddress {
 public:
  // A new load began: no address until it commits.
  void load_started();
  void load_committed(std::string uri);
  // The page for a failed load committed in place of a document.
  void failed_load_page_committed() { load_committed(kFailedLoadAddress); }
  // The load failed (or was cancelled) before it committed: the previous address holds again.
  void load_failed_before_commit();
  // The web view's address changed. Outside a pending load this is a same-document
  // navigation, which can only stay within the document's origin; any other change
  // belongs to a load that has yet to start or commit and is ignored.
  void uri_changed(const std::string& uri);

  std::optional<std::string> current() const;
  bool pending() const { return pending_; }
  // A document other than the failed-load page has committed.
  bool has_own_document() const { return committed_ && *committed_ != kFailedLoadAddress; }

 private:
  std::optional<std::string> committed_;
  bool pending_ = false;
};

// The committed address a page's message is checked against: none while nothing is
// committed, or when the message comes from a document of another origin (a page being
// replaced, whose last messages may still be on their way).
std::optional<std::string> address_for_message(const CommittedAddress& address, const std::string& sender_origin);

// "scheme://authority" of a hierarchical address, lower-cased; none for opaque ones.
std::optional<std::string> origin_of(const std::string& uri);

}  // namespace orlim::fw
