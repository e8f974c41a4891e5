/*
 * Binds the update functions to the page's commands: begin and chunk through the shared upload
 * rows, install as one more row on the same serial queue, so an install runs after the chunks
 * called before it. The commands share one UpdateSlot, which the family registers as managed
 * state.
 */
#include "update/update_commands.hpp"

#include <memory>

#include "commands/frame.hpp"
#include "packages/package_signature.hpp"
#include "packages/upload_rows.hpp"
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
  auto rows = upload_rows(shell, queue, slot,
                          UploadRows<UpdateTag>{.begin = "orlim_update_begin",
                                                .chunk = "orlim_update_chunk",
                                                .start = update_begin,
                                                .append = update_chunk});
  // The signature is optional here so that its absence reaches update_install, which refuses with
  // its own text.
  rows.push_back(queued_command(shell, queue, "orlim_update_install", args(slot, optional_text("signature")), no_gate,
                                [](const Call& call, std::shared_ptr<UpdateSlot> slot,
                                   std::optional<std::string> signature) {
                                  // exit_delay and path_env keep their defaults: 900 ms, and the
                                  // process's own search path for xdg-open.
                                  InstallSettings settings;
                                  settings.public_key_pem = build_package_public_key();
                                  return as_reply(update_install(*slot, signature, call.app, settings));
                                }));
  return Family{
      kFacts,
      std::move(rows),
      [](fw::StateRegistry& states) { states.manage(std::make_shared<UpdateSlot>()); },
  };
}

}  // namespace orlim
