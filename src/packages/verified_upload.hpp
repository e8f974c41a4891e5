// The one path from an uploaded package to bytes that may be started: the file complete,
// the caller's own check of what it is, then its signature, all on one descriptor.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/private_dir.hpp"
#include "base/result.hpp"
#include "base/unique_fd.hpp"
#include "packages/package_signature.hpp"

namespace orlim {

inline constexpr const char* kIncompleteDownloadText = "incomplete download";

struct VerifiedUpload {
  UniqueFd fd;
  MappedFile package;  // exactly the bytes whose signature verified
  mode_t mode = 0;     // the file's permission bits
};

// Which step refused the upload, for callers that clean up differently per step.
enum class UploadStep { Open, Incomplete, Route, Signature };

// Opens `name` in `dir` (never through a link) and checks it is a regular, non-empty file
// of exactly `received` bytes ("incomplete download" otherwise); then `route` (may be
// empty); then maps it and verifies `signature` against `public_key_pem`. A failed open
// answers the system's text. `refused_at`, when given, names the refusing step.
Result<VerifiedUpload> open_verified_upload(const PrivateDir& dir, const std::string& name, uint64_t received,
                                            const std::optional<std::string>& signature,
                                            std::string_view public_key_pem,
                                            const std::function<Result<void>()>& route = nullptr,
                                            UploadStep* refused_at = nullptr);

}  // namespace orlim
