// The remote-desktop control's command bodies, after their gate: start the engine's user
// service, set or renew its password, report its state.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace orlim::rd {

struct RdEnv {
  std::vector<std::string> engine_candidates;
  std::optional<std::string> path_env;  // search path of systemctl and pkexec; none: the process's
  uid_t uid = 0;                        // the account besides root that may own the engine's path
};

// The running program's candidates, the process's PATH, the effective user.
RdEnv rd_env_from_process();

// null, or why the service could not be started.
Result<nlohmann::json> rd_start(const RdEnv& env);
Result<nlohmann::json> rd_set_password(const std::string& password, const RdEnv& env);
Result<nlohmann::json> rd_new_password(const RdEnv& env);
// {"installed": false}, or the engine's object with "installed" and "id" set by us.
Result<nlohmann::json> rd_info(const RdEnv& env);

}  // namespace orlim::rd
