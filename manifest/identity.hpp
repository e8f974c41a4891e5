// Who the program is: its built-in identity values and the version grammar.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace orlim::manifest {

inline constexpr std::string_view kProductName = "Orlim-remote-sensing";
inline constexpr std::string_view kVersionText = "1.0.1";
inline constexpr std::string_view kAuthors = "Orlim";
inline constexpr std::string_view kDescription = "Orlim desktop standalone \u2014 remote-sensing";
inline constexpr std::string_view kPackageName = "orlim_remote_sensing";
// The reverse-domain identifier, a build setting.
std::string_view app_identifier();

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // without the leading "-"
  std::string build;        // without the leading "+"

  bool operator==(const SemVer&) const = default;
};

// Semantic Versioning 2.0.0: MAJOR.MINOR.PATCH[-pre.release][+build.meta].
Result<SemVer> parse_semver(std::string_view text);

}  // namespace orlim::manifest
