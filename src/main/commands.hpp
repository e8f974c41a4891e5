// The IPC adapters of the 81 command names: each reads its parameters from the
// invocation in the command's fixed order, runs the plain command function and answers
// once. The dispatch table calls these; each family defines its own group.
#pragma once

#include "framework/invocation.hpp"

namespace orlim::cmd {

using fw::Invocation;

// src/main/window_commands.cpp, src/main/ready_commands.cpp
void orlim_window_ctl(Invocation&& inv);
void orlim_open_window(Invocation&& inv);
void orlim_open_app_window(Invocation&& inv);
void orlim_gate_open(Invocation&& inv);  // also serves "orlim_gate_show"
void orlim_app_ready(Invocation&& inv);

// src/main/tts_commands.cpp
void tts_available(Invocation&& inv);
void tts_speak(Invocation&& inv);
void tts_stop(Invocation&& inv);

// src/main/update_commands.cpp
void orlim_update_begin(Invocation&& inv);
void orlim_update_chunk(Invocation&& inv);
void orlim_update_install(Invocation&& inv);

// src/signin/signin_commands.cpp
void orlim_signin_state(Invocation&& inv);
void orlim_signin_share(Invocation&& inv);
void orlim_signin_mint(Invocation&& inv);
void orlim_signin_forget(Invocation&& inv);
void orlim_signin_forget_here(Invocation&& inv);

// src/plenor/plenor_commands.cpp
void orlim_plenor_begin(Invocation&& inv);
void orlim_plenor_chunk(Invocation&& inv);
void orlim_plenor_cancel(Invocation&& inv);
void orlim_plenor_install(Invocation&& inv);
void orlim_plenor_installed(Invocation&& inv);
void orlim_plenor_launch(Invocation&& inv);

// The gated panel-app families (file manager, terminal, system monitor, PC optimizer,
// security suite, remote desktop): src/main/panel_frames.hpp.

}  // namespace orlim::cmd
