/*
 * Connects the program installer's page to the slot that holds the current upload. Begin, chunk
 * and cancel share a serial queue and work on the slot in place; install takes the upload out of
 * it and hands it to a blocking worker. Listing the installed programs uses a worker too, while
 * launching calls straight through.
 */
#include "plenor/plenor_commands.hpp"

#include <cstdlib>
#include <memory>

#include "commands/frame.hpp"
#include "framework/runtime.hpp"
#include "packages/download_slot.hpp"
#include "packages/package_signature.hpp"
#include "packages/upload_rows.hpp"
#include "plenor/plenor_install.hpp"
#include "plenor/plenor_programs.hpp"

namespace orlim {

using json = nlohmann::json;

namespace {

// Copies the value, as a later change of the environment may invalidate getenv's pointer.
std::optional<std::string> home_env() {
  const char* home = std::getenv("HOME");
  return home ? std::optional<std::string>(home) : std::nullopt;
}

Result<std::string> begin_upload(PlenorSlot& slot, const std::string& temp_root, std::string_view filename,
                                 std::optional<uint64_t> total) {
  // A missing total becomes 0, which install_package reads as no announced length to compare with.
  return begin_download(slot, temp_root, kPlenorFolderName, filename, total.value_or(0));
}

// The installer's chunks send no event.
Result<uint64_t> append_upload(PlenorSlot& slot, fw::App&, std::string_view data) {
  // The answer is the running sum and not the chunk's own size: two chunks of three bytes answer
  // 3, then 6.
  auto progress = append_chunk(slot, data);
  if (!progress) return std::move(progress).take_error();
  return progress->received;
}

// The upload is taken before the worker starts, so a second install call finds the slot empty even
// while the first is still running.
Result<json> install(std::shared_ptr<PlenorSlot> slot, const std::optional<std::string>& kind,
                     const std::optional<std::string>& signature) {
  auto upload = plenor::take_upload(*slot);
  if (!upload) return std::move(upload).take_error();
  plenor::InstallEnv env{home_env(), build_package_public_key(), std::nullopt};
  // A shared pointer keeps the lambda copyable and lets its const call operator move the upload
  // out. That move empties it, so the lambda may run once.
  auto shared = std::make_shared<plenor::TakenUpload>(std::move(*upload));
  auto joined = fw::Runtime::get().run_blocking<Result<json>>(
      [shared, kind = kind.value_or(""), signature, env] {
        return plenor::install_package(std::move(*shared), kind, signature, env);
      });
  // Two layers can fail: joined stands for the worker's run, and the Result inside it for the
  // installation.
  if (!joined) return std::move(joined).take_error();
  return std::move(*joined);
}

Result<json> installed() {
  // HOME is read in the capture, on the calling thread, before the worker runs.
  auto joined = fw::Runtime::get().run_blocking<json>([home = home_env()] { return plenor::list_installed_apps(home); });
  if (!joined) return std::move(joined).take_error();
  return std::move(*joined);
}

}  // namespace

using namespace commands;

constexpr FamilyFacts kFacts{.name = "plenor"};

Family plenor_family(ShellContext& shell) {
  auto slot = state<PlenorSlot>("slot");
  // An upload's decode and file writes leave the GTK thread; its calls answer in order.
  auto upload = SerialQueue::create();
  auto rows = upload_rows(shell, upload, slot,
                          UploadRows<PlenorTag>{.begin = "orlim_plenor_begin",
                                                .chunk = "orlim_plenor_chunk",
                                                .cancel = "orlim_plenor_cancel",
                                                .start = begin_upload,
                                                .append = append_upload});
  rows.push_back(command(shell, "orlim_plenor_install", Runs::Task,
                         args(slot, optional_text("kind"), optional_text("signature")), no_gate,
                         [](const Call&, std::shared_ptr<PlenorSlot> slot, std::optional<std::string> kind,
                            std::optional<std::string> signature) { return install(std::move(slot), kind, signature); }));
  rows.push_back(command(shell, "orlim_plenor_installed", Runs::Task, args(), no_gate,
                         [](const Call&) { return installed(); }));
  rows.push_back(command(shell, "orlim_plenor_launch", Runs::Now, args(text("path")), no_gate,
                         [](const Call&, std::string path) { return as_reply(plenor::launch_program(path)); }));
  return Family{
      kFacts,
      std::move(rows),
      [](fw::StateRegistry& states) { states.manage(std::make_shared<PlenorSlot>()); },
  };
}

}  // namespace orlim
