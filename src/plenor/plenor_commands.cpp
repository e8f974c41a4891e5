#include "plenor/plenor_commands.hpp"

#include <cstdlib>
#include <memory>

#include "base/temp_dir.hpp"
#include "commands/frame.hpp"
#include "framework/runtime.hpp"
#include "packages/download_slot.hpp"
#include "packages/package_signature.hpp"
#include "plenor/plenor_install.hpp"
#include "plenor/plenor_programs.hpp"

namespace orlim {

using json = nlohmann::json;

namespace {

std::optional<std::string> home_env() {
  const char* home = std::getenv("HOME");
  return home ? std::optional<std::string>(home) : std::nullopt;
}

Result<json> install(std::shared_ptr<PlenorSlot> slot, const std::optional<std::string>& kind,
                     const std::optional<std::string>& signature) {
  auto upload = plenor::take_upload(*slot);
  if (!upload) return std::move(upload).take_error();
  plenor::InstallEnv env{home_env(), build_package_public_key(), std::nullopt};
  auto shared = std::make_shared<plenor::TakenUpload>(std::move(*upload));
  auto joined = fw::Runtime::get().run_blocking<Result<json>>(
      [shared, kind = kind.value_or(""), signature, env] {
        return plenor::install_package(std::move(*shared), kind, signature, env);
      });
  if (!joined) return std::move(joined).take_error();
  return std::move(*joined);
}

Result<json> installed() {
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
  return Family{
      kFacts,
      {
          queued_command(shell, upload, "orlim_plenor_begin", args(slot, text("filename"), optional_u64("total")),
                  no_gate,
                  [](const Call&, std::shared_ptr<PlenorSlot> slot, std::string filename,
                     std::optional<uint64_t> total) {
                    return as_reply(begin_download(*slot, temp_folder(std::getenv("TMPDIR")), kPlenorFolderName,
                                                   filename, total.value_or(0)));
                  }),
          queued_command(shell, upload, "orlim_plenor_chunk", args(slot, text_view("data")), no_gate,
                  [](const Call&, std::shared_ptr<PlenorSlot> slot, std::string_view data) -> Result<json> {
                    auto progress = append_chunk(*slot, data);
                    if (!progress) return std::move(progress).take_error();
                    return json(progress->received);
                  }),
          queued_command(shell, upload, "orlim_plenor_cancel", args(slot), no_gate,
                  [](const Call&, std::shared_ptr<PlenorSlot> slot) -> Result<json> {
                    cancel_download(*slot);
                    return json(nullptr);
                  }),
          command(shell, "orlim_plenor_install", Runs::Task,
                  args(slot, optional_text("kind"), optional_text("signature")), no_gate,
                  [](const Call&, std::shared_ptr<PlenorSlot> slot, std::optional<std::string> kind,
                     std::optional<std::string> signature) { return install(std::move(slot), kind, signature); }),
          command(shell, "orlim_plenor_installed", Runs::Task, args(), no_gate,
                  [](const Call&) { return installed(); }),
          command(shell, "orlim_plenor_launch", Runs::Now, args(text("path")), no_gate,
                  [](const Call&, std::string path) { return as_reply(plenor::launch_program(path)); }),
      },
      [](fw::StateRegistry& states) { states.manage(std::make_shared<PlenorSlot>()); },
  };
}

}  // namespace orlim
