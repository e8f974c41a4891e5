// Package installation of the program installer: a signed Debian package through
// pkexec and apt-get, or a signed AppImage placed among the user's applications.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/private_dir.hpp"
#include "base/result.hpp"
#include "packages/download_slot.hpp"

namespace orlim::plenor {

// An upload taken out of the slot, its file already moved out of reach of begin.
struct TakenUpload {
  PrivateDir dir;
  std::string name;           // the moved file in dir
  std::string original_path;  // as begin answered it; decides the route
  uint64_t total = 0;
  uint64_t received = 0;
};

// Under the slot's lock: empties the slot and moves the upload's file to a fresh name.
Result<TakenUpload> take_upload(PlenorSlot& slot);

struct InstallEnv {
  std::optional<std::string> home;         // HOME, none when unset
  std::string_view public_key_pem;
  std::optional<std::string> path_env;     // search path of pkexec; none: the process's
};

// The worker: completeness, route, signature, then the route's installation. Answers
// the InstallResult {"exit", "path"}.
Result<nlohmann::json> install_package(TakenUpload upload, const std::string& kind,
                                       const std::optional<std::string>& signature, const InstallEnv& env);

}  // namespace orlim::plenor
