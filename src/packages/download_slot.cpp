/*
 * Keeps one upload on disk from begin to cancel: begin creates an empty file and records its path,
 * each chunk appends decoded bytes, and cancel removes the file. The slot holds a path and no open
 * descriptor, so chunk and cancel open the private folder anew through open_upload_file_dir. The
 * mutex guards the slot, and chunk keeps it through the write so that two appends to one slot
 * cannot interleave. The last two functions work on a folder the caller has already opened and
 * take no lock.
 */
#include "packages/download_slot.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/fd_io.hpp"
#include "base/os_error.hpp"
#include "base/unique_fd.hpp"
#include "base/utf8.hpp"
#include "packages/base64_chunk.hpp"
#include "packages/installer_name.hpp"

namespace orlim {

namespace {

// The folder part and the last component of a path made by begin.
std::pair<std::string, std::string> split_last(const std::string& path) {
  auto cut = path.find_last_of('/');
  if (cut == std::string::npos) return {".", path};
  // A file directly under the root keeps "/" as its folder: for "/x" the cut is 0, and substr(0,
  // 0) would give an empty folder.
  return {cut == 0 ? "/" : path.substr(0, cut), path.substr(cut + 1)};
}

}  // namespace

Result<UploadFile> open_upload_file_dir(const std::string& path) {
  // Split twice, since the folder is opened by parent and name: "/tmp/orlim-update/a.deb" gives
  // "/tmp", "orlim-update" and "a.deb".
  auto [folder, name] = split_last(path);
  auto [parent, folder_name] = split_last(folder);
  auto dir = open_private_dir(parent, folder_name);
  if (!dir) return std::move(dir).take_error();
  return UploadFile{std::move(*dir), name};
}

namespace download_ops {

namespace {
constexpr size_t kKeptChunkBytes = 4u << 20;
}  // namespace

Result<std::string> begin(std::mutex& mu, std::optional<Download>& slot, const std::string& temp_root,
                          const char* folder, std::string_view filename, uint64_t total) {
  auto name = sanitize_installer_name(filename);
  if (!name) return std::move(name).take_error();
  auto dir = open_private_dir(temp_root, folder);
  if (!dir) return std::move(dir).take_error();
  auto fd = dir->open_file(*name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (!fd) return std::move(fd).take_error();
  ::close(*fd);

  std::string path = dir->path() + "/" + *name;
  {
    // Reached only once the file exists, so a begin that fails leaves the earlier Download in the
    // slot.
    std::lock_guard lock(mu);
    // A replaced upload's file stays where it is.
    slot = Download{path, total, 0};
  }
  return utf8_lossy(path);
}

Result<ChunkProgress> chunk(std::mutex& mu, std::optional<Download>& slot, std::string_view data) {
  // Kept by the thread: a 2 MiB chunk's bytes are neither allocated nor cleared anew
  // for every chunk.
  thread_local std::vector<uint8_t> decoded;
  // An outsized chunk does not stay in memory with the thread, whatever the outcome.
  struct Release {
    std::vector<uint8_t>& bytes;
    ~Release() {
      // Swapping with an empty vector gives the storage back; clear() would keep the capacity.
      if (bytes.capacity() > kKeptChunkBytes) std::vector<uint8_t>().swap(bytes);
    }
  } release{decoded};
  if (auto ok = decode_base64_chunk_into(data, decoded); !ok) return std::move(ok).take_error();
  const std::vector<uint8_t>* bytes = &decoded;

  std::lock_guard lock(mu);
  if (!slot) return err(kNoDownloadText);
  auto file = open_upload_file_dir(slot->path);
  if (!file) return std::move(file).take_error();
  auto fd = file->dir.open_file(file->name, O_WRONLY | O_APPEND);
  if (!fd) return std::move(fd).take_error();
  UniqueFd closer(*fd);
  if (auto w = write_all(*fd, *bytes); !w) return std::move(w).take_error();
  // Counts decoded bytes, not text: "TWFu" adds 3. A failed write returns before this.
  slot->received += bytes->size();
  return ChunkProgress{slot->received, slot->total};
}

void cancel(std::mutex& mu, std::optional<Download>& slot) {
  std::lock_guard lock(mu);
  if (!slot) return;
  Download taken = std::move(*slot);
  slot.reset();
  if (auto file = open_upload_file_dir(taken.path)) (void)file->dir.remove(file->name);
}

}  // namespace download_ops

Result<std::string> move_to_fresh_name(const PrivateDir& dir, const std::string& name) {
  // The placeholder reserves the stem, so no earlier move can have used the target.
  auto stem = dir.create_unique(".pkg-", nullptr);
  if (!stem) return std::move(stem).take_error();
  std::string fresh = *stem + "-" + name;
  auto moved = dir.rename_noreplace(name, fresh);
  (void)dir.remove(*stem);
  if (!moved) return std::move(moved).take_error();
  return fresh;
}

Result<std::string> write_fresh_file(const PrivateDir& dir, const std::string& prefix, const std::string& tail,
                                     std::span<const uint8_t> bytes, mode_t mode) {
  int fd = -1;
  auto name = dir.create_unique(prefix, &fd);
  if (!name) return std::move(name).take_error();
  Result<void> done = write_all(fd, bytes);
  // fchmod is not subject to the umask. It comes before the rename, so a name with a tail appears
  // with its mode already set.
  if (done && ::fchmod(fd, mode) != 0) done = err(os_error_text(errno));
  if (::close(fd) != 0 && done) done = err(os_error_text(errno));
  std::string final_name = *name;
  if (done && !tail.empty()) {
    final_name += "-" + tail;
    done = dir.rename_noreplace(*name, final_name);
  }
  // A failed rename leaves the file under its first name, so that is the one to remove.
  if (!done) {
    (void)dir.remove(*name);
    return std::move(done).take_error();
  }
  return final_name;
}

}  // namespace orlim
