// The one signature of the suite: the 68-byte anti-virus test string. It is joined from
// pieces at start-up, so no scanner on a developer's machine or a user's sees the whole
// string in our sources or binary and sets our own files aside.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orlim::security {

inline constexpr const char* kEicarSignature = "EICAR-Test-File";

const std::string& eicar_test_string();

// Finds the test string in a stream of chunks; a match may cross chunk boundaries.
class EicarMatcher {
 public:
  // Answers true once the string has been seen, in this chunk or an earlier one.
  bool feed(std::string_view chunk);
  bool found() const { return found_; }

 private:
  size_t matched_ = 0;  // length of the longest prefix of the string ending the stream
  bool found_ = false;
};

// The signature name when the file at path holds the string anywhere; nothing when it
// is clean or cannot be read (missing, a folder, refused, not a regular file).
std::optional<std::string> eicar_check(const std::string& path);
// The same for `name` inside the open folder dir_fd.
std::optional<std::string> eicar_check_at(int dir_fd, const std::string& name);

}  // namespace orlim::security
