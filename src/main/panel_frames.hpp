// The panel-app commands as this build enters them: managed state first, then the named
// arguments in the command's order, then the family's gate. Their bodies come with the
// panel apps; until then a call that gets past its gate answers "not available in this build".
#pragma once

#include <initializer_list>
#include <string_view>

#include "framework/invocation.hpp"

namespace orlim::panel {

enum class State { None, Sysmon, Terminal, Optimizer, SecuritySuite };
enum class Gate { FileManager, Terminal, SystemMonitor, PcOptimizer, SecuritySuite, RemoteDesktop };
enum class Kind { Text, OptionalText, TextList, U16, OptionalU16, U32, OptionalSize, Bool, OptionalBool };

struct Arg {
  const char* key;
  Kind kind;
};

// Answers the first failing step of the frame, checked against the given panel address.
void run_frame(State state, std::initializer_list<Arg> args, Gate gate, std::string_view panel,
               fw::Invocation&& inv);

}  // namespace orlim::panel

namespace orlim::cmd {

using fw::Invocation;

void fm_roots(Invocation&& inv);
void fm_list(Invocation&& inv);
void fm_search(Invocation&& inv);
void fm_preview(Invocation&& inv);
void fm_open(Invocation&& inv);
void fm_new_file(Invocation&& inv);
void fm_mkdir(Invocation&& inv);
void fm_rename(Invocation&& inv);
void fm_move(Invocation&& inv);
void fm_copy(Invocation&& inv);
void fm_trash(Invocation&& inv);
void fm_props(Invocation&& inv);

void pty_shells(Invocation&& inv);
void pty_spawn(Invocation&& inv);
void pty_write(Invocation&& inv);
void pty_resize(Invocation&& inv);
void pty_kill(Invocation&& inv);

void sysmon_snapshot(Invocation&& inv);
void sysmon_processes(Invocation&& inv);
void sysmon_kill(Invocation&& inv);
void sysmon_priority(Invocation&& inv);
void sysmon_services(Invocation&& inv);
void sysmon_startup(Invocation&& inv);
void sysmon_app_windows(Invocation&& inv);
void sysmon_run(Invocation&& inv);
void sysmon_gpus(Invocation&& inv);

void opt_disk_usage(Invocation&& inv);
void opt_services(Invocation&& inv);
void opt_startup(Invocation&& inv);
void opt_scan_junk(Invocation&& inv);
void opt_clean(Invocation&& inv);

void status(Invocation&& inv);
void av_scan(Invocation&& inv);
void av_update(Invocation&& inv);
void av_quarantine(Invocation&& inv);
void av_quarantine_list(Invocation&& inv);
void av_quarantine_restore(Invocation&& inv);
void av_quarantine_delete(Invocation&& inv);
void rt_protect(Invocation&& inv);
void usb_scan(Invocation&& inv);
void download_check(Invocation&& inv);
void net_inspect(Invocation&& inv);
void fw_rules(Invocation&& inv);
void fw_set_rule(Invocation&& inv);
void shield_folders(Invocation&& inv);
void shield_add(Invocation&& inv);
void shield_remove(Invocation&& inv);
void exclusions(Invocation&& inv);
void exclusion_add(Invocation&& inv);
void exclusion_remove(Invocation&& inv);
void schedule(Invocation&& inv);
void schedule_add(Invocation&& inv);
void schedule_remove(Invocation&& inv);
void history(Invocation&& inv);

void orlim_rd_info(Invocation&& inv);
void orlim_rd_start(Invocation&& inv);
void orlim_rd_set_password(Invocation&& inv);
void orlim_rd_new_password(Invocation&& inv);

}  // namespace orlim::cmd
