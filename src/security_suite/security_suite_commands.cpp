/*
 * Builds the table that ties the security suite's command names to the functions in
 * orlim::security. Each entry lists the arguments to read, shares one app gate and runs its body
 * on one of two serial queues. The bodies share one constant environment, and the state they work
 * on is registered by the family's last member, in the suite's own panel only.
 */
#include "security_suite/security_suite_commands.hpp"

#include <cstdlib>
#include <memory>

#include "build_config.hpp"
#include "commands/frame.hpp"
#include "commands/gates.hpp"
#include "security_suite/network_firewall.hpp"
#include "security_suite/protection_settings.hpp"
#include "security_suite/quarantine.hpp"
#include "security_suite/scans.hpp"
#include "security_suite/security_suite_state.hpp"
#include "security_suite/signature_update.hpp"

namespace orlim {

using namespace commands;
using security::SecurityState;
using State = std::shared_ptr<SecurityState>;

// HOME is looked up each time the function is called, not when the environment is built. An unset
// HOME becomes nullopt, since a std::string must not be made from a null pointer; a HOME that is
// set but empty stays an empty string.
SecuritySuiteEnv security_suite_env() {
  return SecuritySuiteEnv{
      build::kQuarantineDir,
      security::signature_mirror_url(build::kPlatformHost),
      std::nullopt,
      []() -> std::optional<std::string> {
        const char* home = std::getenv("HOME");
        return home ? std::optional<std::string>(home) : std::nullopt;
      },
  };
}

// The gate, the table and the is_own_panel check below all read these facts, so commands are let
// through and the state is registered on the same terms. The refusal text is the error a page
// gets, and the tests compare it word for word.
constexpr FamilyFacts kFacts{
    .name = "security_suite",
    .app_path = "/app/security-suite",
    .refusal = "security suite commands are only available in the Security Suite app",
    .granted = false,
    .bodies = Bodies::OffGtkThread,
};

// The shell is captured by reference in the state registration, so it must outlive the returned
// family. The environment is moved in and then shared by the bodies, so it lives as long as any of
// them.
Family security_suite_family(ShellContext& shell, SecuritySuiteEnv env) {
  const Gate gate = app_gate(kFacts);
  // Stands first in every argument list, so a missing state is reported before a missing or
  // malformed argument.
  auto suite = state<SecurityState>("state");
  // Every command but av_scan waits for the suite's lock, so their bodies share one
  // queue and answer in call order; av_scan takes no lock and has a queue of its own,
  // so a long scan never holds up the others.
  auto locked = SerialQueue::create();
  auto scans = SerialQueue::create();
  // Bodies on the two queues may read this at the same time; it is const, so they need no lock for
  // it.
  auto e = std::make_shared<const SecuritySuiteEnv>(std::move(env));
  // Puts a command on the shared queue. A new command that takes the state's lock belongs here:
  // with shield_add and then status called in a row, status answers second and shows the new
  // folder. On another queue it could overtake.
  auto add = [&](const char* name, auto steps, auto body) {
    return queued_command(shell, locked, name, std::move(steps), gate, std::move(body));
  };
  return Family{
      kFacts,
      {
          add("status", args(suite), [](const Call&, State s) { return security::status(*s); }),
          queued_command(shell, scans, "av_scan", args(suite, text("mode"), optional_text("path")), gate,
                         [e](const Call&, State, std::string mode, std::optional<std::string> path) {
                           // The state is fetched but left unnamed, so the scan is refused without
                           // it yet never touches it. HOME is read anew for each scan, whatever
                           // the mode.
                           return security::av_scan(mode, path, e->home());
                         }),
          add("av_update", args(suite),
              [e](const Call&, State s) { return security::av_update(*s, e->mirror_url, e->path_env); }),
          add("av_quarantine", args(suite, text("path")),
              [e](const Call&, State s, std::string path) {
                // The quarantine folder is handed over here alone; listing, restoring and deleting
                // get the state and, for the last two, a name.
                return security::av_quarantine(*s, path, e->quarantine_dir);
              }),
          add("av_quarantine_list", args(suite), [](const Call&, State s) { return security::av_quarantine_list(*s); }),
          add("av_quarantine_restore", args(suite, text("name")),
              [](const Call&, State s, std::string name) { return security::av_quarantine_restore(*s, name); }),
          add("av_quarantine_delete", args(suite, text("name")),
              [](const Call&, State s, std::string name) { return security::av_quarantine_delete(*s, name); }),
          add("rt_protect", args(suite, boolean("on")),
              [](const Call&, State s, bool on) { return security::rt_protect(*s, on); }),
          add("usb_scan", args(suite, text("path")),
              [](const Call&, State s, std::string path) { return security::usb_scan(*s, path); }),
          add("download_check", args(suite, text("path")),
              [](const Call&, State s, std::string path) { return security::download_check(*s, path); }),
          add("net_inspect", args(suite), [e](const Call&, State s) { return security::net_inspect(*s, e->path_env); }),
          add("fw_rules", args(suite), [e](const Call&, State s) { return security::fw_rules(*s, e->path_env); }),
          add("fw_set_rule", args(suite, text("name"), text("action"), optional_u16("port")),
              [e](const Call&, State s, std::string name, std::string action, std::optional<uint16_t> port) {
                // A port that is left out or null arrives as nullopt, while one outside 0 to
                // 65535, such as 70000, is refused before this body runs.
                return security::fw_set_rule(*s, name, action, port, e->path_env);
              }),
          add("shield_folders", args(suite), [](const Call&, State s) { return security::shield_folders(*s); }),
          add("shield_add", args(suite, text("folder")),
              [](const Call&, State s, std::string folder) { return security::shield_add(*s, folder); }),
          add("shield_remove", args(suite, text("folder")),
              [](const Call&, State s, std::string folder) { return security::shield_remove(*s, folder); }),
          add("exclusions", args(suite), [](const Call&, State s) { return security::exclusions(*s); }),
          add("exclusion_add", args(suite, text("path")),
              [](const Call&, State s, std::string path) { return security::exclusion_add(*s, path); }),
          add("exclusion_remove", args(suite, text("path")),
              [](const Call&, State s, std::string path) { return security::exclusion_remove(*s, path); }),
          add("schedule", args(suite), [](const Call&, State s) { return security::schedule(*s); }),
          add("schedule_add", args(suite, text("mode"), text("time")),
              [](const Call&, State s, std::string mode, std::string time) {
                return security::schedule_add(*s, mode, time);
              }),
          add("schedule_remove", args(suite, text("id")),
              [](const Call&, State s, std::string id) { return security::schedule_remove(*s, id); }),
          add("history", args(suite), [](const Call&, State s) { return security::history(*s); }),
      },
      [&shell](fw::StateRegistry& states) {
        // Switched off and with empty lists; nothing of it outlives the process.
        if (is_own_panel(shell.panel, kFacts)) states.manage(std::make_shared<SecurityState>());
      },
  };
}

}  // namespace orlim
