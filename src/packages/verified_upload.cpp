/*
 * Opens an uploaded file once and takes it through the size check, the caller's route and the
 * signature, stopping at the first refusal. The status, the mapping and the returned result all
 * come from that one descriptor.
 */
#include "packages/verified_upload.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <utility>

namespace orlim {

Result<VerifiedUpload> open_verified_upload(const PrivateDir& dir, const std::string& name, uint64_t received,
                                            const std::optional<std::string>& signature,
                                            std::string_view public_key_pem,
                                            const std::function<Result<void>()>& route, UploadStep* refused_at) {
  // Leaves *refused_at untouched on success, so callers may read it only after an error.
  auto refuse = [refused_at](UploadStep step, Error error) {
    if (refused_at) *refused_at = step;
    return error;
  };
  auto opened = dir.open_file(name, O_RDONLY);
  if (!opened) return refuse(UploadStep::Open, std::move(opened).take_error());
  UniqueFd fd(*opened);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0 ||
      static_cast<uint64_t>(st.st_size) != received)
    return refuse(UploadStep::Incomplete, Error{kIncompleteDownloadText});
  if (route) {
    if (auto routed = route(); !routed) return refuse(UploadStep::Route, std::move(routed).take_error());
  }
  // `received` equals the file's size by now and is not zero, so the mapping covers the whole
  // file. A failed mapping counts as the Signature step.
  auto package = MappedFile::map(fd.get(), received);
  if (!package) return refuse(UploadStep::Signature, std::move(package).take_error());
  if (auto ok = verify_package_signature(package->bytes(), signature, public_key_pem); !ok)
    return refuse(UploadStep::Signature, std::move(ok).take_error());
  // The mask drops the file type and the set-id and sticky bits: 0104755 becomes 0755.
  return VerifiedUpload{std::move(fd), std::move(*package), static_cast<mode_t>(st.st_mode & 0777)};
}

}  // namespace orlim
