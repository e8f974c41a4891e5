// Path texts for the path plugin: POSIX rules, and the user's base folders by number.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace orlim::fw {

std::string path_normalize(const std::string& path);
std::string path_join(const std::vector<std::string>& parts);
// From the right, up to the first absolute part; relative ones start from `cwd`.
std::string path_resolve(const std::vector<std::string>& parts, const std::string& cwd);
std::string path_dirname(const std::string& path);
std::string path_basename(const std::string& path, const std::string& ext = "");
// With its dot ("index.html" -> ".html"); empty when there is none.
std::string path_extname(const std::string& path);
bool path_is_absolute(const std::string& path);

// The user's folders, taken once from the environment (tests pass their own).
struct PathRoots {
  std::string home, cache, config, data, runtime, temp, resource, executable, identifier;
  std::string audio, desktop, document, download, picture, public_share, video, templates;
};
PathRoots path_roots_from_environment(const std::string& identifier);

// The base folders, numbered as pages pass them.
enum class BaseDirectory {
  Audio = 1, Cache, Config, Data, LocalData, Document, Download, Picture, Public, Video, Resource, Temp,
  AppConfig, AppData, AppLocalData, AppCache, AppLog, Desktop, Executable, Font, Home, Runtime, Template,
};
Result<std::string> resolve_directory(const PathRoots& roots, int directory);

}  // namespace orlim::fw
