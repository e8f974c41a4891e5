// The shell's one invoke handler: every family's table, indexed by command name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "commands/family.hpp"
#include "framework/invocation.hpp"

namespace orlim {

class CommandIndex {
 public:
  // Fails on a name that two rows claim.
  static Result<CommandIndex> build(std::vector<commands::Family> families);

  // A known name (whole, byte for byte): the command takes the invocation, runs now or as
  // a detached task, and true is answered. Any other name: false, the invocation untouched.
  bool invoke(fw::Invocation& inv) const;

  // How the handler runs a name; none for a name it does not know.
  std::optional<commands::Runs> mode(std::string_view name) const;

  const std::vector<commands::Family>& families() const { return families_; }

 private:
  const commands::Command* find(std::string_view name) const;

  std::vector<commands::Family> families_;
  // name -> (family, row)
  std::unordered_map<std::string, std::pair<std::size_t, std::size_t>> rows_;
};

}  // namespace orlim
