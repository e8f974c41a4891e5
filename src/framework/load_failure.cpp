#include "framework/load_failure.hpp"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

namespace orlim::fw {

std::optional<LoadFailure> classify_load_error(GQuark domain, int code) {
  if (domain == WEBKIT_POLICY_ERROR || domain == WEBKIT_PLUGIN_ERROR || domain == WEBKIT_DOWNLOAD_ERROR) {
    return std::nullopt;
  }
  if (domain == WEBKIT_NETWORK_ERROR && code == WEBKIT_NETWORK_ERROR_CANCELLED) return std::nullopt;
  if (domain == G_IO_ERROR && code == G_IO_ERROR_CANCELLED) return std::nullopt;
  if (domain == G_RESOLVER_ERROR && code == G_RESOLVER_ERROR_NOT_FOUND) return LoadFailure::NameNotFound;
  if (domain == G_IO_ERROR && code == G_IO_ERROR_TIMED_OUT) return LoadFailure::TimedOut;
  if (domain == G_TLS_ERROR && (code == G_TLS_ERROR_BAD_CERTIFICATE || code == G_TLS_ERROR_CERTIFICATE_REQUIRED)) {
    return LoadFailure::CertificateRefused;
  }
  // Refused or unreachable connections, failed lookups of a resolver that has no
  // network, and whatever else keeps the page from arriving.
  return LoadFailure::NoNetwork;
}

}  // namespace orlim::fw
