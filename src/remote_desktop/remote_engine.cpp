#include "remote_desktop/remote_engine.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <memory>

#include "base/bounded_json.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"

namespace orlim::rd {

namespace {

constexpr const char* kEngineName = "orlimremotedesktop";

// The folder part: "/usr/bin/x" -> "/usr/bin", "/x" -> "/"; none without a "/".
std::optional<std::string> parent_folder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return std::nullopt;
  if (slash == 0) return std::string("/");
  return path.substr(0, slash);
}

bool safe_entry(const struct stat& st, uid_t uid, bool last) {
  if (st.st_uid != 0 && st.st_uid != uid) return false;
  if (last) return S_ISREG(st.st_mode) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  if (!S_ISDIR(st.st_mode)) return false;
  return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0;
}

}  // namespace

std::vector<std::string> remote_engine_candidates(const std::optional<std::string>& executable) {
  std::vector<std::string> out;
  if (executable) {
    if (auto folder = parent_folder(*executable)) {
      out.push_back((*folder == "/" ? std::string() : *folder) + "/engine/" + kEngineName);
    }
  }
  out.push_back(std::string("/opt/orlim-remote-desktop/") + kEngineName);
  out.push_back(std::string("/usr/bin/") + kEngineName);
  return out;
}

std::optional<std::string> find_engine(const std::vector<std::string>& candidates) {
  for (const auto& candidate : candidates) {
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return candidate;
  }
  return std::nullopt;
}

std::optional<std::string> trusted_engine_path(const std::string& engine, uid_t uid) {
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(engine.c_str(), nullptr), &::free);
  if (!resolved) return std::nullopt;
  const std::string canonical = resolved.get();
  if (canonical.size() < 2 || canonical.front() != '/') return std::nullopt;
  // lstat on every prefix: a link appearing after realpath is refused, not followed.
  struct stat st {};
  if (::lstat("/", &st) != 0 || !safe_entry(st, uid, false)) return std::nullopt;
  for (size_t slash = canonical.find('/', 1);; slash = canonical.find('/', slash + 1)) {
    const bool last = slash == std::string::npos;
    const std::string entry = last ? canonical : canonical.substr(0, slash);
    if (::lstat(entry.c_str(), &st) != 0 || !safe_entry(st, uid, last)) return std::nullopt;
    if (last) break;
  }
  return canonical;
}

Result<EngineOutput> run_engine_capture(const std::string& engine, const std::string& argument,
                                        const CaptureCaps& caps) {
  Command command{.argv = {engine, argument}, .search_path = false, .in = Stdio::Null};
  if (auto folder = parent_folder(engine)) command.extra_env.emplace_back("APPDIR", *folder);
  auto captured = run_capture(command, caps);
  if (!captured) return std::move(captured).take_error();
  return EngineOutput{captured->status, std::string(trim_ws(utf8_lossy(captured->out)))};
}

nlohmann::json parse_engine_info(std::string_view output) {
  std::string_view object_line = "{}";
  for (std::string_view line : split_lines(output)) {
    const std::string_view rest = trim_ws(line);
    if (!rest.empty() && rest.front() == '{') {
      object_line = line;
      break;
    }
  }
  // A line nested past the bound counts as one that is not JSON.
  BoundedJson read = read_bounded_json(object_line);
  nlohmann::json info = read.ok() && read.value.is_object() ? std::move(read.value) : nlohmann::json::object();
  info["installed"] = true;
  const auto service = info.find("service");
  if (service == info.end() || !(service->is_boolean() && service->get<bool>())) info["id"] = nullptr;
  return info;
}

std::optional<std::string> failure_text(std::string_view program, const ExitStatus& status) {
  if (status.signal) return std::string(program) + " failed (signal " + std::to_string(*status.signal) + ")";
  if (status.code && *status.code != 0)
    return std::string(program) + " failed (exit status " + std::to_string(*status.code) + ")";
  return std::nullopt;
}

}  // namespace orlim::rd
