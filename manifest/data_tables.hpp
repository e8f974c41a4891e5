// Rows of the permission data files, generated into C++ at build time.
#pragma once

#include <cstddef>

namespace orlim::manifest::data {

// One row of commands.tsv: an IPC command of the shell.
struct CommandRow {
  const char* name;
  const char* family;
  const char* runs;  // "now", "task" or "-" (not handled)
  bool granted;      // the capability grants its allow- permission
  bool handled;      // the invoke handler serves it
};

// One row of core_permissions.tsv: an entry of a core manifest of the web-view layer.
struct CoreRow {
  const char* manifest;  // "core", "core:app", ...
  const char* kind;      // "set", "default" or "other"
  const char* name;      // a set reference for "set", else a command name
};

extern const CommandRow kCommands[];
extern const std::size_t kCommandCount;
extern const CoreRow kCoreRows[];
extern const std::size_t kCoreRowCount;

}  // namespace orlim::manifest::data
