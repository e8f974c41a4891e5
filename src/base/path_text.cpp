/*
 * Splits a path into components that are views into the caller's text; name, stem, extension and
 * parent are read from the end of that list. The prefix and equality tests compare two such lists,
 * so spelling differences such as "//" drop out. The file system is not consulted, and returned
 * views last only as long as the text passed in.
 */
#include "base/path_text.hpp"

#include <algorithm>

namespace orlim {

std::vector<PathComponent> path_components(std::string_view path) {
  std::vector<PathComponent> parts;
  size_t pos = 0;
  if (!path.empty() && path[0] == '/') {
    parts.push_back({PathPart::Root, path.substr(0, 1), 1});
    pos = 1;
  }
  bool first = true;
  // The <= lets a path ending in '/' run one more round with an empty piece, which is skipped;
  // substr accepts pos == size().
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view piece = path.substr(pos, slash - pos);
    if (piece == ".") {
      // Only a relative path's very first "." is kept: "./a" differs from "a".
      if (first && parts.empty()) parts.push_back({PathPart::Current, piece, slash});
    } else if (piece == "..") {
      parts.push_back({PathPart::Parent, piece, slash});
    } else if (!piece.empty()) {
      parts.push_back({PathPart::Normal, piece, slash});
    }
    first = false;
    pos = slash + 1;
  }
  return parts;
}

std::optional<std::string_view> path_file_name(std::string_view path) {
  const auto parts = path_components(path);
  if (parts.empty() || parts.back().kind != PathPart::Normal) return std::nullopt;
  return parts.back().text;
}

namespace {

// (stem, extension) of one file name.
std::pair<std::string_view, std::optional<std::string_view>> split_at_dot(std::string_view name) {
  if (name == "..") return {name, std::nullopt};
  const size_t dot = name.rfind('.');
  // A dot at index 0 starts a hidden name, not an extension; "..." has its last dot at 2, so it
  // splits into ".." and "".
  if (dot == std::string_view::npos || dot == 0) return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

}  // namespace

std::optional<std::string_view> path_extension(std::string_view path) {
  const auto name = path_file_name(path);
  if (!name) return std::nullopt;
  return split_at_dot(*name).second;
}

std::optional<std::string_view> path_file_stem(std::string_view path) {
  const auto name = path_file_name(path);
  if (!name) return std::nullopt;
  return split_at_dot(*name).first;
}

std::optional<std::string_view> path_parent(std::string_view path) {
  const auto parts = path_components(path);
  if (parts.empty() || parts.back().kind == PathPart::Root) return std::nullopt;
  if (parts.size() == 1) return path.substr(0, 0);
  // Cutting where the component before the last ends also drops the separators after it: in
  // "/home//user//" home ends at 5, giving "/home".
  return path.substr(0, parts[parts.size() - 2].end);
}

std::string path_join(std::string_view base, std::string_view name) {
  if (!name.empty() && name[0] == '/') return std::string(name);
  std::string out(base);
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string path_with_file_name(std::string_view path, std::string_view name) {
  // The dereference holds because a path with a file name ends in a Normal component, for which
  // path_parent has an answer.
  if (path_file_name(path)) path = *path_parent(path);
  return path_join(path, name);
}

bool path_starts_with(std::string_view path, std::string_view prefix) {
  const auto whole = path_components(path);
  const auto head = path_components(prefix);
  return head.size() <= whole.size() && std::equal(head.begin(), head.end(), whole.begin());
}

bool path_same_components(std::string_view a, std::string_view b) {
  // PathComponent's == leaves out end, so "/a//b" and "/a/b" are equal though their offsets
  // differ.
  return path_components(a) == path_components(b);
}

}  // namespace orlim
