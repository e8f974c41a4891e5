// One upload at a time, held between its begin and its install. The update and the
// program installer each keep one in a private folder of the temporary folder.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/private_dir.hpp"
#include "base/result.hpp"

namespace orlim {

struct Download {
  std::string path;
  uint64_t total = 0;
  uint64_t received = 0;
};

template <class Tag>
struct DownloadSlot {
  std::mutex mu;
  std::optional<Download> download;
};

struct UpdateTag {};
struct PlenorTag {};
// Distinct types, so each is its own managed state.
using UpdateSlot = DownloadSlot<UpdateTag>;
using PlenorSlot = DownloadSlot<PlenorTag>;

inline constexpr const char* kUpdateFolderName = "orlim-update";
inline constexpr const char* kPlenorFolderName = "orlim-plenor";
inline constexpr const char* kNoDownloadText = "no download in progress";

struct ChunkProgress {
  uint64_t received = 0;
  uint64_t total = 0;
};

// The steps shared by both slots; the templates below only pick the slot's lock.
namespace download_ops {

// Checks the name, creates the (empty) upload file in the private folder `folder` of
// `temp_root`, then stores the new Download. Answers the file's path as text.
Result<std::string> begin(std::mutex& mu, std::optional<Download>& slot, const std::string& temp_root,
                          const char* folder, std::string_view filename, uint64_t total);
// Decodes before the lock, then appends under it without creating the file.
Result<ChunkProgress> chunk(std::mutex& mu, std::optional<Download>& slot, std::string_view data);
// Takes the Download out and removes its file (a failure to remove is ignored).
void cancel(std::mutex& mu, std::optional<Download>& slot);

}  // namespace download_ops

template <class Tag>
Result<std::string> begin_download(DownloadSlot<Tag>& slot, const std::string& temp_root, const char* folder,
                                   std::string_view filename, uint64_t total) {
  return download_ops::begin(slot.mu, slot.download, temp_root, folder, filename, total);
}

template <class Tag>
Result<ChunkProgress> append_chunk(DownloadSlot<Tag>& slot, std::string_view data) {
  return download_ops::chunk(slot.mu, slot.download, data);
}

template <class Tag>
void cancel_download(DownloadSlot<Tag>& slot) {
  download_ops::cancel(slot.mu, slot.download);
}

// The private folder that holds `path` and the file's name in it.
struct UploadFile {
  PrivateDir dir;
  std::string name;
};
Result<UploadFile> open_upload_file_dir(const std::string& path);

// Moves dir/name to a fresh name that ends in "-" + name and that no begin can produce
// (it starts with "."); answers the new name. The target never exists beforehand.
Result<std::string> move_to_fresh_name(const PrivateDir& dir, const std::string& name);

// Writes `bytes` to a fresh file of `dir` (O_EXCL), sets `mode` exactly and closes it;
// answers its name: prefix + random letters, then "-" + tail when tail is not empty.
// On failure nothing is left behind.
Result<std::string> write_fresh_file(const PrivateDir& dir, const std::string& prefix, const std::string& tail,
                                     std::span<const uint8_t> bytes, mode_t mode);

}  // namespace orlim
