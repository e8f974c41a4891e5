#include <cstdlib>

#include "base/temp_dir.hpp"
#include "framework/args.hpp"
#include "framework/runtime.hpp"
#include "main/commands.hpp"
#include "main/download_slot.hpp"
#include "main/package_signature.hpp"
#include "plenor/plenor_install.hpp"
#include "plenor/plenor_programs.hpp"

namespace orlim::cmd {

namespace {

std::optional<std::string> home_env() {
  const char* home = std::getenv("HOME");
  return home ? std::optional<std::string>(home) : std::nullopt;
}

}  // namespace

void orlim_plenor_begin(Invocation&& inv) {
  auto slot = fw::read_state<PlenorSlot>(inv, "slot");
  if (!fw::take_or_answer(slot, inv)) return;
  auto filename = fw::read_text_arg(inv, "filename");
  if (!fw::take_or_answer(filename, inv)) return;
  auto total = fw::read_optional_u64_arg(inv, "total");
  if (!fw::take_or_answer(total, inv)) return;
  fw::reply_string_result(inv.responder, begin_download(**slot, temp_folder(std::getenv("TMPDIR")),
                                                        kPlenorFolderName, *filename, total->value_or(0)));
}

void orlim_plenor_chunk(Invocation&& inv) {
  auto slot = fw::read_state<PlenorSlot>(inv, "slot");
  if (!fw::take_or_answer(slot, inv)) return;
  auto data = fw::read_text_view_arg(inv, "data");
  if (!fw::take_or_answer(data, inv)) return;
  auto progress = append_chunk(**slot, *data);
  if (!progress) return fw::reply_u64_result(inv.responder, std::move(progress).take_error());
  fw::reply_u64_result(inv.responder, progress->received);
}

void orlim_plenor_cancel(Invocation&& inv) {
  auto slot = fw::read_state<PlenorSlot>(inv, "slot");
  if (!fw::take_or_answer(slot, inv)) return;
  cancel_download(**slot);
  fw::reply_unit_result(inv.responder, Result<void>());
}

void orlim_plenor_install(Invocation&& inv) {
  auto slot = fw::read_state<PlenorSlot>(inv, "slot");
  if (!fw::take_or_answer(slot, inv)) return;
  auto kind = fw::read_optional_text_arg(inv, "kind");
  if (!fw::take_or_answer(kind, inv)) return;
  auto signature = fw::read_optional_text_arg(inv, "signature");
  if (!fw::take_or_answer(signature, inv)) return;
  auto upload = plenor::take_upload(**slot);
  if (!upload) return fw::reply_json_result(inv.responder, std::move(upload).take_error());

  plenor::InstallEnv env{home_env(), build_package_public_key(), std::nullopt};
  auto shared = std::make_shared<plenor::TakenUpload>(std::move(*upload));
  auto joined = fw::Runtime::get().run_blocking<Result<nlohmann::json>>(
      [shared, kind = kind->value_or(""), signature = *signature, env] {
        return plenor::install_package(std::move(*shared), kind, signature, env);
      });
  if (!joined) return fw::reply_json_result(inv.responder, std::move(joined).take_error());
  fw::reply_json_result(inv.responder, std::move(*joined));
}

void orlim_plenor_installed(Invocation&& inv) {
  auto joined = fw::Runtime::get().run_blocking<nlohmann::json>([home = home_env()] {
    return plenor::list_installed_apps(home);
  });
  if (!joined) return fw::reply_json_result(inv.responder, std::move(joined).take_error());
  fw::reply_json_result(inv.responder, std::move(*joined));
}

void orlim_plenor_launch(Invocation&& inv) {
  auto path = fw::read_text_arg(inv, "path");
  if (!fw::take_or_answer(path, inv)) return;
  fw::reply_unit_result(inv.responder, plenor::launch_program(*path));
}

}  // namespace orlim::cmd
