#include "framework/load_failure.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

namespace orlim::fw {
namespace {

TEST(LoadFailure, ErrorsAsTheUserIsTold) {
  const struct {
    const char* name;
    GQuark domain;
    int code;
    std::optional<LoadFailure> want;
  } rows[] = {
      {"lookup without a network", G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, LoadFailure::NoNetwork},
      {"name not found", G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, LoadFailure::NameNotFound},
      {"connection refused", G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, LoadFailure::NoNetwork},
      {"network unreachable", G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, LoadFailure::NoNetwork},
      {"timed out", G_IO_ERROR, G_IO_ERROR_TIMED_OUT, LoadFailure::TimedOut},
      {"bad certificate", G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, LoadFailure::CertificateRefused},
      {"engine's own failure", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, LoadFailure::NoNetwork},
      {"replaced by another load", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, std::nullopt},
      {"cancelled", G_IO_ERROR, G_IO_ERROR_CANCELLED, std::nullopt},
      {"turned into a download", WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE,
       std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(classify_load_error(row.domain, row.code), row.want) << row.name;
}

}  // namespace
}  // namespace orlim::fw
