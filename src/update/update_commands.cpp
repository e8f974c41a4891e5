#include "update/update_commands.hpp"

#include <cstdlib>
#include <memory>

#include "base/temp_dir.hpp"
#include "commands/frame.hpp"
#include "packages/package_signature.hpp"
#include "update/update.hpp"

namespace orlim {

using namespace commands;

constexpr FamilyFacts kFacts{
    .name = "update",
    .bodies = Bodies::OffGtkThread,
};

Family update_family(ShellContext& shell) {
  auto slot = state<UpdateSlot>("slot");
  // The bodies write and check files of megabytes: on the family's queue, in call order,
  // so that the window goes on responding during an upload.
  auto queue = SerialQueue::create();
  return Family{
      kFacts,
      {
          queued_command(shell, queue, "orlim_update_begin", args(slot, text("filename"), optional_u64("total")),
                  no_gate,
                  [](const Call&, std::shared_ptr<UpdateSlot> slot, std::string filename,
                     std::optional<uint64_t> total) {
                    return as_reply(update_begin(*slot, temp_folder(std::getenv("TMPDIR")), filename, total));
                  }),
          queued_command(shell, queue, "orlim_update_chunk", args(slot, text_view("data")), no_gate,
                  [](const Call& call, std::shared_ptr<UpdateSlot> slot, std::string_view data) {
                    return as_reply(update_chunk(*slot, *call.app, data));
                  }),
          queued_command(shell, queue, "orlim_update_install", args(slot, optional_text("signature")), no_gate,
                  [](const Call& call, std::shared_ptr<UpdateSlot> slot, std::optional<std::string> signature) {
                    InstallSettings settings;
                    settings.public_key_pem = build_package_public_key();
                    return as_reply(update_install(*slot, signature, call.app, settings));
                  }),
      },
      [](fw::StateRegistry& states) { states.manage(std::make_shared<UpdateSlot>()); },
  };
}

}  // namespace orlim
