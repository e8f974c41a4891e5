#include "framework/path_ops.hpp"

#include <unistd.h>

#include <glib.h>

namespace orlim::fw {
namespace {

std::vector<std::string> segments(const std::string& path) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    if (j > i) out.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

std::string special(GUserDirectory d) {
  const char* p = g_get_user_special_dir(d);
  return p ? p : "";
}

}  // namespace

bool path_is_absolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

std::string path_normalize(const std::string& path) {
  if (path.empty()) return ".";
  bool absolute = path_is_absolute(path);
  bool trailing = path.back() == '/';
  std::vector<std::string> kept;
  for (auto& s : segments(path)) {
    if (s == ".") continue;
    if (s == "..") {
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(s);
      }
      continue;
    }
    kept.push_back(s);
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < kept.size(); ++i) out += (i ? "/" : "") + kept[i];
  if (out.empty()) return absolute ? "/" : (trailing ? "./" : ".");
  if (trailing && out != "/") out += "/";
  return out;
}

std::string path_join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    joined += joined.empty() ? p : "/" + p;
  }
  return path_normalize(joined);
}

std::string path_resolve(const std::vector<std::string>& parts, const std::string& cwd) {
  std::string acc;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (it->empty()) continue;
    acc = acc.empty() ? *it : *it + "/" + acc;
    if (path_is_absolute(*it)) break;
  }
  if (!path_is_absolute(acc)) acc = cwd + (acc.empty() ? "" : "/" + acc);
  std::string out = path_normalize(acc);
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::string path_dirname(const std::string& path) {
  if (path.empty()) return ".";
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  size_t slash = path.rfind('/', end - 1);
  if (slash == std::string::npos) return ".";
  while (slash > 0 && path[slash - 1] == '/') --slash;
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string path_basename(const std::string& path, const std::string& ext) {
  size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') --end;
  size_t start = path.rfind('/', end ? end - 1 : 0);
  start = (start == std::string::npos || end == 0) ? 0 : start + 1;
  std::string base = path.substr(start, end - start);
  if (!ext.empty() && base.size() > ext.size() && base.compare(base.size() - ext.size(), ext.size(), ext) == 0) {
    base.resize(base.size() - ext.size());
  }
  return base;
}

std::string path_extname(const std::string& path) {
  std::string base = path_basename(path);
  size_t dot = base.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  return base.substr(dot);
}

PathRoots path_roots_from_environment(const std::string& identifier) {
  PathRoots r;
  r.home = g_get_home_dir();
  r.cache = g_get_user_cache_dir();
  r.config = g_get_user_config_dir();
  r.data = g_get_user_data_dir();
  r.runtime = g_getenv("XDG_RUNTIME_DIR") ? g_getenv("XDG_RUNTIME_DIR") : "";
  r.temp = g_get_tmp_dir();
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    r.resource = path_dirname(std::string(exe, static_cast<size_t>(n)));
  }
  r.identifier = identifier;
  r.audio = special(G_USER_DIRECTORY_MUSIC);
  r.desktop = special(G_USER_DIRECTORY_DESKTOP);
  r.document = special(G_USER_DIRECTORY_DOCUMENTS);
  r.download = special(G_USER_DIRECTORY_DOWNLOAD);
  r.picture = special(G_USER_DIRECTORY_PICTURES);
  r.public_share = special(G_USER_DIRECTORY_PUBLIC_SHARE);
  r.video = special(G_USER_DIRECTORY_VIDEOS);
  r.templates = special(G_USER_DIRECTORY_TEMPLATES);
  return r;
}

Result<std::string> resolve_directory(const PathRoots& r, int directory) {
  auto app = [&](const std::string& base) { return base.empty() ? base : base + "/" + r.identifier; };
  std::string out;
  switch (static_cast<BaseDirectory>(directory)) {
    case BaseDirectory::Audio: out = r.audio; break;
    case BaseDirectory::Cache: out = r.cache; break;
    case BaseDirectory::Config: out = r.config; break;
    case BaseDirectory::Data:
    case BaseDirectory::LocalData: out = r.data; break;
    case BaseDirectory::Document: out = r.document; break;
    case BaseDirectory::Download: out = r.download; break;
    case BaseDirectory::Picture: out = r.picture; break;
    case BaseDirectory::Public: out = r.public_share; break;
    case BaseDirectory::Video: out = r.video; break;
    case BaseDirectory::Resource: out = r.resource; break;
    case BaseDirectory::Temp: out = r.temp; break;
    case BaseDirectory::AppConfig: out = app(r.config); break;
    case BaseDirectory::AppData:
    case BaseDirectory::AppLocalData: out = app(r.data); break;
    case BaseDirectory::AppCache: out = app(r.cache); break;
    case BaseDirectory::AppLog: out = r.data.empty() ? "" : app(r.data) + "/logs"; break;
    case BaseDirectory::Desktop: out = r.desktop; break;
    case BaseDirectory::Executable: out = r.data.empty() ? "" : path_dirname(r.data) + "/bin"; break;
    case BaseDirectory::Font: out = r.data.empty() ? "" : r.data + "/fonts"; break;
    case BaseDirectory::Home: out = r.home; break;
    case BaseDirectory::Runtime: out = r.runtime; break;
    case BaseDirectory::Template: out = r.templates; break;
    default: return Error{"unknown base directory " + std::to_string(directory)};
  }
  if (out.empty()) return Error{"unknown path"};
  return out;
}

}  // namespace orlim::fw
