#include "update/update.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/os_error.hpp"
#include "base/process.hpp"
#include "base/text.hpp"
#include "base/threads.hpp"
#include "base/unique_fd.hpp"
#include "base/utf8.hpp"
#include "packages/installer_name.hpp"
#include "packages/package_signature.hpp"
#include "packages/verified_upload.hpp"

namespace orlim {

namespace {

constexpr const char* kIncompleteText = "incomplete download";
constexpr const char* kSizeMismatchText = "size mismatch";

enum class StartRoute { SilentInstaller, AppImage, Opener };

StartRoute route_of(const std::string& name) {
  std::string lower = ascii_lower(name);
  if (lower.ends_with(".exe") || lower.ends_with(".msi")) return StartRoute::SilentInstaller;
  if (lower.ends_with(".appimage")) return StartRoute::AppImage;
  return StartRoute::Opener;
}

}  // namespace

int32_t update_percent(uint64_t received, uint64_t total) {
  if (total == 0) return -1;
  double p = std::round(static_cast<double>(received) / static_cast<double>(total) * 100.0);
  return p >= 100.0 ? 100 : static_cast<int32_t>(p);
}

std::string update_progress_text(const UpdateProgress& progress) {
  nlohmann::ordered_json payload;
  payload["received"] = progress.received;
  payload["total"] = progress.total;
  payload["percent"] = progress.percent;
  return payload.dump();
}

Result<void> emit_update_progress(fw::App& app, const UpdateProgress& progress) {
  // As text: a json object would go out with its keys sorted.
  return app.emit_json_text(kUpdateProgressEvent, update_progress_text(progress));
}

Result<std::string> update_begin(UpdateSlot& slot, const std::string& temp_root, std::string_view filename,
                                 std::optional<uint64_t> total) {
  // A refused name creates nothing, not even the temporary folder.
  if (auto name = sanitize_installer_name(filename); !name) return std::move(name).take_error();
  // Missing parents of the update folder are made with default permissions; a failure
  // shows up when the update folder itself is made.
  std::error_code ignored;
  std::filesystem::create_directories(temp_root, ignored);
  return begin_download(slot, temp_root, kUpdateFolderName, filename, total.value_or(0));
}

Result<uint64_t> update_chunk(UpdateSlot& slot, fw::App& app, std::string_view data) {
  auto progress = append_chunk(slot, data);
  if (!progress) return std::move(progress).take_error();
  (void)emit_update_progress(
      app, UpdateProgress{progress->received, progress->total, update_percent(progress->received, progress->total)});
  return progress->received;
}

void exit_after_installer_start(const fw::AppHandle& app, std::chrono::milliseconds delay) {
  std::this_thread::sleep_for(delay);
  app->exit(0);
}

Result<std::string> update_install(UpdateSlot& slot, const std::optional<std::string>& signature,
                                   const fw::AppHandle& app, const InstallSettings& settings) {
  // The lock stays held from the checks to the start, so nothing of this slot can change
  // the file between its check and its start.
  std::lock_guard lock(slot.mu);
  if (!slot.download) return err(kNoDownloadText);
  const Download download = *slot.download;

  auto file = open_upload_file_dir(download.path);
  if (!file) return std::move(file).take_error();
  const PrivateDir& dir = file->dir;
  struct stat st {};
  if (::fstatat(dir.fd(), file->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
      st.st_size == 0 || static_cast<uint64_t>(st.st_size) != download.received)
    return err(kIncompleteText);
  if (download.total != 0 && download.total != download.received) return err(kSizeMismatchText);

  // Out of reach of a same-name begin: a name no begin can produce (a retry after a
  // failed check finds it already there).
  std::string name = file->name;
  if (name.front() != '.') {
    auto moved = move_to_fresh_name(dir, name);
    if (!moved) return std::move(moved).take_error();
    name = *moved;
    slot.download->path = dir.path() + "/" + name;
  }

  auto verified = open_verified_upload(dir, name, download.received, signature, settings.public_key_pem);
  if (!verified) return std::move(verified).take_error();

  // What starts is a fresh copy of exactly the verified bytes: later chunks into the
  // slot's file cannot reach it.
  const StartRoute route = route_of(name);
  const mode_t mode = route == StartRoute::AppImage ? 0755 : verified->mode;
  auto started_name = write_fresh_file(dir, ".run-", name, verified->package.bytes(), mode);
  if (!started_name) return std::move(started_name).take_error();
  const std::string started = dir.path() + "/" + *started_name;

  Command cmd;
  cmd.in = Stdio::Inherit;
  cmd.out = Stdio::Null;
  cmd.err = Stdio::Null;
  if (route == StartRoute::Opener) {
    cmd.argv = {"xdg-open", started};
    cmd.path_env = settings.path_env;
  } else {
    cmd.argv = {started};
    cmd.search_path = false;
    if (route == StartRoute::SilentInstaller) cmd.argv.insert(cmd.argv.end(), {"/S", "/UPDATE", "/R"});
  }
  auto child = spawn_detached(cmd);
  if (!child) {
    (void)dir.remove(*started_name);
    return err("Failed to start installer: " + child.error());
  }

  if (!start_detached_thread([app, delay = settings.exit_delay] { exit_after_installer_start(app, delay); })) {
    app->exit(0);  // no thread to wait with: end now rather than never
  }
  return utf8_lossy(started);
}

}  // namespace orlim
