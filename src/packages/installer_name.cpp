/*
 * Reduces a file name to its last component, drops bytes outside a fixed set, trims dots and then
 * checks length and ending. The checks run on the cleaned name, so dropped bytes do not count
 * towards the limit.
 */
#include "packages/installer_name.hpp"

#include "base/text.hpp"

namespace orlim {

namespace {

constexpr const char* kInstallerKinds[] = {".exe", ".msi", ".appimage", ".deb"};
constexpr size_t kMaxNameLength = 128;

bool kept(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

}  // namespace

Result<std::string> sanitize_installer_name(std::string_view filename) {
  auto cut = filename.find_last_of("/\\");
  std::string_view last = cut == std::string_view::npos ? filename : filename.substr(cut + 1);

  std::string name;
  for (unsigned char c : last)
    if (kept(c)) name.push_back(static_cast<char>(c));

  auto first = name.find_first_not_of('.');
  if (first == std::string::npos) return err(kBadInstallerNameText);
  // A first non-dot exists here, so a last one does too: "..a.deb." has them at 2 and 6, which
  // keeps 5 characters.
  name = name.substr(first, name.find_last_not_of('.') - first + 1);
  if (name.size() > kMaxNameLength) return err(kBadInstallerNameText);

  std::string lower = ascii_lower(name);
  for (const char* kind : kInstallerKinds) {
    std::string_view k(kind);
    if (lower.size() >= k.size() && lower.compare(lower.size() - k.size(), k.size(), k) == 0) return name;
  }
  return err(kUnsupportedInstallerKindText);
}

}  // namespace orlim
