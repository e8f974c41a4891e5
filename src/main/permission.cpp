#include "main/permission.hpp"

#include "base/url.hpp"

namespace orlim {

bool permission_allowed(const std::optional<std::string>& captured_host,
                        const std::optional<std::string>& committed_url, PermissionKind kind) {
  if (!committed_url) return false;
  auto url = parse_url(*committed_url);
  if (!url || !url->has_host()) return false;
  if (!captured_host) return false;
  if (url->hostname() != *captured_host) return false;
  // Screen sharing is more than the panels need; only cameras and microphones pass.
  return kind == PermissionKind::Geolocation || kind == PermissionKind::UserMedia;
}

}  // namespace orlim
