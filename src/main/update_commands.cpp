#include <cstdlib>

#include "base/temp_dir.hpp"
#include "framework/args.hpp"
#include "main/commands.hpp"
#include "main/package_signature.hpp"
#include "main/update.hpp"

namespace orlim::cmd {

void orlim_update_begin(Invocation&& inv) {
  auto slot = fw::read_state<UpdateSlot>(inv, "slot");
  if (!fw::take_or_answer(slot, inv)) return;
  auto filename = fw::read_text_arg(inv, "filename");
  if (!fw::take_or_answer(filename, inv)) return;
  auto total = fw::read_optional_u64_arg(inv, "total");
  if (!fw::take_or_answer(total, inv)) return;
  fw::reply_string_result(inv.responder,
                          update_begin(**slot, temp_folder(std::getenv("TMPDIR")), *filename, *total));
}

void orlim_update_chunk(Invocation&& inv) {
  auto slot = fw::read_state<UpdateSlot>(inv, "slot");
  if (!fw::take_or_answer(slot, inv)) return;
  auto data = fw::read_text_view_arg(inv, "data");
  if (!fw::take_or_answer(data, inv)) return;
  fw::reply_u64_result(inv.responder, update_chunk(**slot, *inv.app, *data));
}

void orlim_update_install(Invocation&& inv) {
  auto slot = fw::read_state<UpdateSlot>(inv, "slot");
  if (!fw::take_or_answer(slot, inv)) return;
  auto signature = fw::read_optional_text_arg(inv, "signature");
  if (!fw::take_or_answer(signature, inv)) return;
  InstallSettings settings;
  settings.public_key_pem = build_package_public_key();
  fw::reply_string_result(inv.responder, update_install(**slot, *signature, inv.app, settings));
}

}  // namespace orlim::cmd
