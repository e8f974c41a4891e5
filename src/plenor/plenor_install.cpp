/*
 * Takes a finished upload through to an installed program. take_upload empties the slot and
 * renames the file, so that later begin calls cannot touch it; install_package then checks the
 * length, the route and the signature, and goes on to apt-get or to the user's applications
 * folder. A failure either removes the upload or leaves it on disk, depending on the step, but the
 * slot stays empty in both cases.
 */
#include "plenor/plenor_install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "base/os_error.hpp"
#include "base/process.hpp"
#include "base/text.hpp"
#include "base/unique_fd.hpp"
#include "base/utf8.hpp"
#include "packages/verified_upload.hpp"
#include "plenor/plenor_programs.hpp"

namespace orlim::plenor {

namespace {

constexpr const char* kUnknownKindText = "unknown package kind";
constexpr const char* kNoHomeText = "no home";

enum class Route { AppImage, Debian, Refused };

// The order decides: an .appimage ending, then the kind "appimage", then a .deb ending, all
// without regard to case. So pkg.deb with kind "AppImage" is an AppImage, while setup.exe with
// kind "deb" is refused, as no other kind counts.
Route route_of(const std::string& path, const std::string& kind) {
  const std::string lower = ascii_lower(utf8_lossy(path));
  if (lower.ends_with(".appimage")) return Route::AppImage;
  if (ascii_lower(kind) == "appimage") return Route::AppImage;
  if (lower.ends_with(".deb")) return Route::Debian;
  return Route::Refused;
}

std::string last_component(const std::string& path) {
  auto cut = path.find_last_of('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

Result<nlohmann::json> install_debian(const TakenUpload& upload, const InstallEnv& env) {
  Command cmd;
  // The path contains a slash, so apt-get takes it as a local file and not as a package name to
  // look up.
  cmd.argv = {"pkexec", "apt-get", "install", "-y", upload.dir.path() + "/" + upload.name};
  cmd.in = Stdio::Inherit;
  cmd.path_env = env.path_env;
  auto status = run_and_wait(cmd);
  // If pkexec cannot be started the upload stays; once it has run, the file is removed whatever
  // the exit code.
  if (!status) return std::move(status).take_error();
  (void)upload.dir.remove(upload.name);
  // A process ended by a signal has no exit code and is answered as -1.
  return nlohmann::json{{"exit", status->code ? *status->code : -1}};
}

// Written beside the target and renamed over it: no writing through a link planted
// there, and a running copy keeps its old file.
Result<nlohmann::json> install_appimage(const TakenUpload& upload, std::span<const uint8_t> bytes,
                                        const InstallEnv& env) {
  if (!env.home || !is_valid_utf8(*env.home)) return err(kNoHomeText);
  const std::string apps_path = applications_folder(*env.home);
  std::error_code ec;
  std::filesystem::create_directories(apps_path, ec);
  if (ec) return err(os_error_text(ec.value()));
  // The begun name, not the fresh one the file has now.
  const std::string name = last_component(upload.original_path);
  if (!is_single_component(name)) return err("bad name");

  int fd = ::open(apps_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return err(os_error_text(errno));
  PrivateDir apps(apps_path, fd);  // only for its descriptor-relative file operations
  // Being in the target's own folder, the temporary file can be renamed without crossing
  // filesystems. Its mode makes the program executable before it appears under its final name.
  auto temp = write_fresh_file(apps, ".orlim-install-", "", bytes, 0755);
  if (!temp) return std::move(temp).take_error();
  if (auto moved = apps.rename(*temp, name); !moved) {
    (void)apps.remove(*temp);
    return std::move(moved).take_error();
  }
  (void)upload.dir.remove(upload.name);
  return nlohmann::json{{"exit", 0}, {"path", utf8_lossy(applications_entry(*env.home, name))}};
}

}  // namespace

Result<TakenUpload> take_upload(PlenorSlot& slot) {
  std::lock_guard lock(slot.mu);
  if (!slot.download) return err(kNoDownloadText);
  const Download download = std::move(*slot.download);
  // Emptied before the steps that can fail, so after an error here a new begin is needed.
  slot.download.reset();
  auto file = open_upload_file_dir(download.path);
  if (!file) return std::move(file).take_error();
  // A same-name begin from now on makes a new file; this one is reachable by nobody else.
  auto moved = move_to_fresh_name(file->dir, file->name);
  if (!moved) {
    (void)file->dir.remove(file->name);
    return err(kIncompleteDownloadText);
  }
  return TakenUpload{std::move(file->dir), *moved, download.path, download.total, download.received};
}

Result<nlohmann::json> install_package(TakenUpload upload, const std::string& kind,
                                       const std::optional<std::string>& signature, const InstallEnv& env) {
  // A total of 0 means none was announced. With 8 bytes received, totals of 4 and 20 are both
  // refused here.
  if (upload.total != 0 && upload.total != upload.received) {
    (void)upload.dir.remove(upload.name);
    return err(kIncompleteDownloadText);
  }
  const Route route = route_of(upload.original_path, kind);
  UploadStep refused_at{};
  // The received length goes in too, so a file that has grown or shrunk on disk fails at the Open
  // step. refused_at tells the failures apart, since they differ in whether the file is kept and
  // in the error text.
  auto verified = open_verified_upload(
      upload.dir, upload.name, upload.received, signature, env.public_key_pem,
      [route]() -> Result<void> {
        if (route == Route::Refused) return err(kUnknownKindText);
        return {};
      },
      &refused_at);
  if (!verified) {
    // An upload of an unknown kind stays for a retry with the right kind.
    if (refused_at == UploadStep::Route) return std::move(verified).take_error();
    (void)upload.dir.remove(upload.name);
    if (refused_at == UploadStep::Open) return err(kIncompleteDownloadText);
    return std::move(verified).take_error();
  }
  if (route == Route::Debian) return install_debian(upload, env);
  // Installs from the package that verified holds, without opening the upload again by name.
  return install_appimage(upload, verified->package.bytes(), env);
}

}  // namespace orlim::plenor
