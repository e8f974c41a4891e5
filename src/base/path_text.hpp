// Path texts by component, as the file manager sees them: repeated '/' and inner '.'
// components do not count, a leading '.' of a relative path does, and '..' is never
// resolved. These rules differ from the script-style ones of framework/path_ops (which
// normalises and has dirname/basename semantics); do not mix the two.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orlim {

enum class PathPart { Root, Current, Parent, Normal };

struct PathComponent {
  PathPart kind;
  std::string_view text;  // a view into the path
  size_t end;             // offset just past this component in the path
  bool operator==(const PathComponent& o) const { return kind == o.kind && text == o.text; }
};

std::vector<PathComponent> path_components(std::string_view path);

// The last component when it is a normal name: none for "/", "", ".", a path ending in "..".
std::optional<std::string_view> path_file_name(std::string_view path);
// Text after the last '.' of the file name; none without a dot, for a leading dot only
// (".bashrc") and for ".."; empty for "notes.".
std::optional<std::string_view> path_extension(std::string_view path);
// The file name up to its last '.', or the whole name when it has no extension.
std::optional<std::string_view> path_file_stem(std::string_view path);
// Without its last component: "/home/user/" -> "/home", "docs" -> "", "/" -> none.
std::optional<std::string_view> path_parent(std::string_view path);

// base + '/' + name, no '/' added when base is empty or already ends in one; an absolute
// name replaces base.
std::string path_join(std::string_view base, std::string_view name);
// The last normal component replaced by name (appended when there is none).
std::string path_with_file_name(std::string_view path, std::string_view name);

// Component-wise: "/a/b/./c" starts with "/a//b", "/ab" does not start with "/a".
bool path_starts_with(std::string_view path, std::string_view prefix);
bool path_same_components(std::string_view a, std::string_view b);

// Paths from pages may hold NUL; such a path must never reach a system call, where
// its C string would silently name a shorter path.
inline bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

}  // namespace orlim
