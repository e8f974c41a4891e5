// The rows of an upload into a DownloadSlot, which the update and the program installer
// share: a begin that names the file and may announce its size, chunks of base64 text,
// and, where the family has one, a cancel. Each family gives the names and its bodies.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/temp_dir.hpp"
#include "commands/frame.hpp"
#include "framework/app.hpp"
#include "packages/download_slot.hpp"

namespace orlim {

template <class Tag>
struct UploadRows {
  using Slot = DownloadSlot<Tag>;
  const char* begin = nullptr;
  const char* chunk = nullptr;
  const char* cancel = nullptr;  // null: the family has no cancel
  // The begin body, given the temporary folder; answers the file's path.
  Result<std::string> (*start)(Slot& slot, const std::string& temp_root, std::string_view filename,
                               std::optional<uint64_t> total) = nullptr;
  // The chunk body; answers the count received so far.
  Result<uint64_t> (*append)(Slot& slot, fw::App& app, std::string_view data) = nullptr;
};

// Begin, chunk and cancel, in that order, on `queue`: an upload's decode and file writes
// leave the GTK thread, and its calls answer in the order they came.
template <class Tag>
std::vector<commands::Command> upload_rows(commands::ShellContext& shell,
                                           const std::shared_ptr<commands::SerialQueue>& queue,
                                           commands::Arg<std::shared_ptr<DownloadSlot<Tag>>> slot,
                                           const UploadRows<Tag>& upload) {
  using namespace commands;
  using SlotPtr = std::shared_ptr<DownloadSlot<Tag>>;
  std::vector<Command> rows;
  rows.push_back(queued_command(
      shell, queue, upload.begin, args(slot, text("filename"), optional_u64("total")), no_gate,
      [start = upload.start](const Call&, SlotPtr slot, std::string filename, std::optional<uint64_t> total) {
        return as_reply(start(*slot, temp_folder(std::getenv("TMPDIR")), filename, total));
      }));
  rows.push_back(queued_command(shell, queue, upload.chunk, args(slot, text_view("data")), no_gate,
                                [append = upload.append](const Call& call, SlotPtr slot, std::string_view data) {
                                  return as_reply(append(*slot, *call.app, data));
                                }));
  if (upload.cancel != nullptr) {
    rows.push_back(queued_command(shell, queue, upload.cancel, args(slot), no_gate,
                                  [](const Call&, SlotPtr slot) -> Result<json> {
                                    cancel_download(*slot);
                                    return json(nullptr);
                                  }));
  }
  return rows;
}

}  // namespace orlim
