/*
 * Maps the twelve fm_ commands to the functions of orlim::fm that do the work. Each entry pairs
 * the steps that read the arguments with a body that passes them on; the bodies keep no state and
 * ignore the Call. One gate and one serial queue are shared by the whole table, so the panel check
 * and the order of work are the same for every command.
 */
#include "file_manager/file_manager_commands.hpp"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "commands/frame.hpp"
#include "commands/gates.hpp"
#include "commands/serial_queue.hpp"
#include "file_manager/fm_listing.hpp"
#include "file_manager/fm_operations.hpp"
#include "file_manager/fm_preview.hpp"
#include "file_manager/fm_roots.hpp"
#include "file_manager/fm_search.hpp"

namespace orlim {

using namespace commands;
using Texts = std::vector<std::string>;

// The same facts go to app_gate and into the Family, so the check and the table's own description
// cannot drift apart. The refusal text reaches the caller word for word.
constexpr FamilyFacts kFacts{
    .name = "file_manager",
    .app_path = "/app/file-manager",
    .refusal = "file commands are only available in the File Manager app",
    .bodies = Bodies::OffGtkThread,
};

Family file_manager_family(ShellContext& shell) {
  const Gate gate = app_gate(kFacts);
  // Every body touches the file system and may block (a tree walk, a slow disk, a
  // network mount): all of them leave the GTK thread and answer in call order.
  const auto queue = SerialQueue::create();
  // Captures by reference, which holds because it is called only while this function builds the
  // table. A command entered without it would miss the shared gate and queue.
  auto add = [&](const char* name, auto steps, auto body) {
    return queued_command(shell, queue, name, steps, gate, body);
  };
  return Family{
      kFacts,
      {
          add("fm_roots", args(),
              [](const Call&) {
                // getenv gives null when HOME is unset, and a std::string cannot be made from
                // null, so that case becomes nullopt. A HOME set to nothing still arrives as an
                // empty string.
                const char* home = std::getenv("HOME");
                return fm::fm_roots(home ? std::optional<std::string>(home) : std::nullopt);
              }),
          add("fm_list", args(text("path")), [](const Call&, std::string path) { return fm::fm_list(path); }),
          add("fm_search", args(text("root"), text("query"), optional_size("limit")),
              [](const Call&, std::string root, std::string query, std::optional<uint64_t> limit) {
                // Only a missing limit takes the default; 0 is passed on as 0.
                return fm::fm_search(root, query, limit.value_or(fm::SEARCH_DEFAULT_LIMIT));
              }),
          add("fm_preview", args(text("path")), [](const Call&, std::string path) { return fm::fm_preview(path); }),
          add("fm_open", args(text("path")), [](const Call&, std::string path) { return fm::fm_open(path); }),
          add("fm_new_file", args(text("path")), [](const Call&, std::string path) { return fm::fm_new_file(path); }),
          add("fm_mkdir", args(text("path")), [](const Call&, std::string path) { return fm::fm_mkdir(path); }),
          add("fm_rename", args(text("path"), text("name")),
              [](const Call&, std::string path, std::string name) { return fm::fm_rename(path, name); }),
          add("fm_move", args(text_list("sources"), text("dest")),
              [](const Call&, Texts sources, std::string dest) { return fm::fm_move(sources, dest); }),
          add("fm_copy", args(text_list("sources"), text("dest")),
              [](const Call&, Texts sources, std::string dest) { return fm::fm_copy(sources, dest); }),
          add("fm_trash", args(text_list("paths")), [](const Call&, Texts paths) { return fm::fm_trash(paths); }),
          add("fm_props", args(text("path")), [](const Call&, std::string path) { return fm::fm_props(path); }),
      },
      nullptr,
  };
}

}  // namespace orlim
