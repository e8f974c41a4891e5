// The handler's name table, generated from manifest/commands.tsv by gen_dispatch.cmake.
#pragma once

#include <cstddef>

#include "framework/invocation.hpp"
#include "main/dispatch.hpp"

namespace orlim::dispatch_data {

struct Entry {
  const char* name;
  CommandRuns runs;
  void (*run)(fw::Invocation&&);
};

extern const Entry kEntries[];
extern const std::size_t kEntryCount;

}  // namespace orlim::dispatch_data
