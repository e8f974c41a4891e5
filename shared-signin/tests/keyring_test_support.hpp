// Helpers of the scenarios that run inside keyring_session.sh.
#pragma once

#include <libsecret/secret.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "shared-signin/src/signin_config.hpp"
#include "shared-signin/tests/signin_test_support.hpp"

namespace orlim::signin::testing {

inline SigninConfig session_config(std::shared_ptr<SigninHttpClient> client = nullptr) {
  const char* dir = std::getenv("ORLIM_SIGNIN_DIR");
  return make_signin_config(dir != nullptr ? dir : "", std::move(client));
}

inline std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

// Plants an item with the command-line client, as another program of the platform would.
inline void plant_with_secret_tool(const std::string& printf_format) {
  const auto [service, account] = keyring_entry_names();
  const std::string cmd = "printf " + shell_quote(printf_format) + " | secret-tool store --label=planted service " +
                          shell_quote(service) + " account " + shell_quote(account);
  ASSERT_EQ(run_shell_command(cmd), 0);
}

// Matching items, locked ones included, seen through a connection of the test's own.
inline int count_items() {
  const auto [service, account] = keyring_entry_names();
  SecretService* svc = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE, nullptr, nullptr);
  if (svc == nullptr) return -1;
  GHashTable* attrs = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attrs, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
  g_hash_table_insert(attrs, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  GError* error = nullptr;
  GList* items = secret_service_search_sync(svc, nullptr, attrs, SECRET_SEARCH_ALL, nullptr, &error);
  g_hash_table_unref(attrs);
  const int n = error != nullptr ? -1 : static_cast<int>(g_list_length(items));
  if (error != nullptr) g_error_free(error);
  g_list_free_full(items, g_object_unref);
  g_object_unref(svc);
  return n;
}

// Locks the default collection through the Secret Service's Lock method.
inline void lock_default_collection() {
  SecretService* svc = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE, nullptr, nullptr);
  ASSERT_NE(svc, nullptr);
  SecretCollection* collection =
      secret_collection_for_alias_sync(svc, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr);
  ASSERT_NE(collection, nullptr);
  GList* objects = g_list_append(nullptr, collection);
  GError* error = nullptr;
  secret_service_lock_sync(svc, objects, nullptr, nullptr, &error);
  EXPECT_EQ(error, nullptr) << (error ? error->message : "");
  if (error != nullptr) g_error_free(error);
  g_list_free(objects);
  g_object_unref(collection);
  g_object_unref(svc);
}

// The process that owns the Secret Service's name on the session bus, or 0.
inline pid_t secret_service_pid() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return 0;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID",
      g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      nullptr);
  guint32 pid = 0;
  if (reply != nullptr) {
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return static_cast<pid_t>(pid);
}

// Starts a new daemon in place of the running one, unlocking the login keyring again.
inline void restart_keyring_daemon() {
  ASSERT_EQ(run_shell_command("printf %s \"$ORLIM_KEYRING_PASSWORD\" | gnome-keyring-daemon --replace --unlock "
                              "--components=secrets >/dev/null 2>&1"),
            0);
  for (int i = 0; i < 100 && count_items() < 0; ++i) g_usleep(50000);
}

}  // namespace orlim::signin::testing
