#include "update/update_commands.hpp"

#include <cstdlib>
#include <memory>

#include "base/temp_dir.hpp"
#include "commands/frame.hpp"
#include "packages/package_signature.hpp"
#include "update/update.hpp"

namespace orlim {

using namespace commands;

Family update_family(ShellContext& shell) {
  auto slot = state<UpdateSlot>("slot");
  return Family{
      "update",
      {
          command(shell, "orlim_update_begin", Runs::Now, args(slot, text("filename"), optional_u64("total")),
                  no_gate,
                  [](const Call&, std::shared_ptr<UpdateSlot> slot, std::string filename,
                     std::optional<uint64_t> total) {
                    return as_reply(update_begin(*slot, temp_folder(std::getenv("TMPDIR")), filename, total));
                  }),
          command(shell, "orlim_update_chunk", Runs::Now, args(slot, text_view("data")), no_gate,
                  [](const Call& call, std::shared_ptr<UpdateSlot> slot, std::string_view data) {
                    return as_reply(update_chunk(*slot, *call.app, data));
                  }),
          command(shell, "orlim_update_install", Runs::Now, args(slot, optional_text("signature")), no_gate,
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
