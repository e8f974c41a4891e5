#include "shared-signin/src/secret_store.hpp"

#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "base/threads.hpp"
#include "base/utf8.hpp"

namespace orlim::signin {
namespace {

constexpr const char* kItemLabel = "Orlim shared sign-in";
constexpr int kBusTimeoutMs = 5000;

const SecretSchema* signin_schema() {
  // Items written by other clients carry other schema names; service and account decide.
  static const SecretSchema schema = {
      "org.freedesktop.Secret.Generic",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

struct GObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

struct Attributes {
  GHashTable* table;
  Attributes(const SigninConfig& config) : table(g_hash_table_new(g_str_hash, g_str_equal)) {
    g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(config.service.c_str()));
    g_hash_table_insert(table, const_cast<char*>("account"), const_cast<char*>(config.account.c_str()));
  }
  ~Attributes() { g_hash_table_unref(table); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
};

// Cancels every call of one operation once its time is up; the calls then fail at once.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds limit)
      : cancellable_(g_cancellable_new()), timer_(std::make_shared<Timer>()) {
    // The timer holds what it touches, so it may end after the operation has.
    g_object_ref(cancellable_);
    started_ = start_detached_thread([timer = timer_, cancellable = cancellable_, limit] {
      {
        std::unique_lock<std::mutex> lock(timer->mu);
        if (!timer->done_changed.wait_for(lock, limit, [&] { return timer->done; })) g_cancellable_cancel(cancellable);
      }
      g_object_unref(cancellable);
    });
    if (!started_) g_object_unref(cancellable_);
  }
  ~Deadline() {
    {
      std::lock_guard<std::mutex> lock(timer_->mu);
      timer_->done = true;
    }
    timer_->done_changed.notify_all();
    g_object_unref(cancellable_);
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  GCancellable* get() const { return cancellable_; }
  bool passed() const { return g_cancellable_is_cancelled(cancellable_); }
  // Without its timer an operation could wait for ever: it must not begin.
  const Result<void>& started() const { return started_; }

 private:
  struct Timer {
    std::mutex mu;
    std::condition_variable done_changed;
    bool done = false;
  };
  GCancellable* cancellable_;
  std::shared_ptr<Timer> timer_;
  Result<void> started_;
};

constexpr const char* kTooSlowText = "the secret service did not answer in time";

Error take_gerror(GError* error, const char* fallback) {
  Error out{error != nullptr && error->message != nullptr ? error->message : fallback};
  if (error != nullptr) g_error_free(error);
  return out;
}

// A call cut short by the deadline says so, whatever the client's own text.
Error failed(GError* error, const Deadline& deadline, const char* fallback) {
  if (!deadline.passed()) return take_gerror(error, fallback);
  if (error != nullptr) g_error_free(error);
  return Error{kTooSlowText};
}

// A fresh connection for each operation: a shared one would outlive a restarted daemon.
// A transfer session (a key exchange with the daemon) is opened at once only when asked
// for; otherwise the client opens one when a secret first has to travel.
Result<GPtr<SecretService>> open_service(const Deadline& deadline,
                                         SecretServiceFlags flags = SECRET_SERVICE_OPEN_SESSION) {
  if (!deadline.started()) return err("the secret store's timer cannot start: " + deadline.started().error());
  GError* error = nullptr;
  auto* service = static_cast<SecretService*>(
      secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, flags, deadline.get(), &error));
  if (service == nullptr) return failed(error, deadline, "the secret service cannot be reached");
  g_dbus_proxy_set_default_timeout(G_DBUS_PROXY(service), kBusTimeoutMs);
  return GPtr<SecretService>(service);
}

// Every matching item, locked ones included; never unlocks, so no prompt is raised.
Result<std::vector<GPtr<SecretItem>>> find_items(SecretService* service, const SigninConfig& config,
                                                 bool load_secrets, const Deadline& deadline) {
  Attributes attributes(config);
  GError* error = nullptr;
  const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | (load_secrets ? SECRET_SEARCH_LOAD_SECRETS : 0));
  GList* found =
      secret_service_search_sync(service, signin_schema(), attributes.table, flags, deadline.get(), &error);
  if (error != nullptr) return failed(error, deadline, "the secret store search failed");
  std::vector<GPtr<SecretItem>> items;
  for (GList* l = found; l != nullptr; l = l->next) items.emplace_back(static_cast<SecretItem*>(l->data));
  g_list_free(found);
  for (const auto& item : items) {
    if (secret_item_get_locked(item.get())) return err("the secret store is locked");
  }
  return items;
}

}  // namespace

Result<std::optional<SharedRecord>> read_shared_record(const SigninConfig& config) {
  const Deadline deadline(config.store_deadline);
  // Without a stored record (every start of a device not signed in) no secret travels,
  // so no session is opened at all.
  auto service = open_service(deadline, SECRET_SERVICE_NONE);
  if (!service) return std::move(service).take_error();
  auto items = find_items(service->get(), config, /*load_secrets=*/false, deadline);
  if (!items) return std::move(items).take_error();
  if (items->empty()) return std::optional<SharedRecord>();
  SecretItem* newest = items->front().get();
  for (const auto& item : *items) {
    if (secret_item_get_modified(item.get()) > secret_item_get_modified(newest)) newest = item.get();
  }
  GError* error = nullptr;
  if (!secret_item_load_secret_sync(newest, deadline.get(), &error))
    return failed(error, deadline, "the secret could not be loaded");
  SecretValue* value = secret_item_get_secret(newest);
  if (value == nullptr) return err("the secret could not be loaded");
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  const std::string text(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
  secret_value_unref(value);
  if (!is_valid_utf8(text)) return err("the stored secret is not UTF-8 text");
  return parse_shared_record(text);
}

Result<void> store_shared_record(const SigninConfig& config, const std::string& record_text) {
  const Deadline deadline(config.store_deadline);
  auto service = open_service(deadline);
  if (!service) return std::move(service).take_error();
  auto existing = find_items(service->get(), config, /*load_secrets=*/false, deadline);
  if (!existing) return std::move(existing).take_error();
  GError* error = nullptr;
  GPtr<SecretCollection> collection(secret_collection_for_alias_sync(service->get(), SECRET_COLLECTION_DEFAULT,
                                                                     SECRET_COLLECTION_NONE, deadline.get(), &error));
  if (error != nullptr) return failed(error, deadline, "the default collection cannot be opened");
  // Creating a missing default collection or writing to a locked one would prompt.
  if (!collection) return err("the secret store has no default collection");
  if (secret_collection_get_locked(collection.get())) return err("the secret store is locked");
  Attributes attributes(config);
  SecretValue* value = secret_value_new(record_text.data(), static_cast<gssize>(record_text.size()), "text/plain");
  GPtr<SecretItem> created(secret_item_create_sync(collection.get(), signin_schema(), attributes.table, kItemLabel,
                                                   value, SECRET_ITEM_CREATE_REPLACE, deadline.get(), &error));
  secret_value_unref(value);
  if (!created) return failed(error, deadline, "the secret could not be stored");
  // Copies elsewhere (another collection) would shadow the new secret on the next read.
  const char* created_path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(created.get()));
  for (const auto& item : *existing) {
    if (g_strcmp0(g_dbus_proxy_get_object_path(G_DBUS_PROXY(item.get())), created_path) == 0) continue;
    if (!secret_item_delete_sync(item.get(), deadline.get(), &error)) {
      return failed(error, deadline, "an old copy could not be deleted");
    }
  }
  return {};
}

Result<void> delete_shared_record(const SigninConfig& config) {
  const Deadline deadline(config.store_deadline);
  auto service = open_service(deadline);
  if (!service) return std::move(service).take_error();
  auto items = find_items(service->get(), config, /*load_secrets=*/false, deadline);
  if (!items) return std::move(items).take_error();
  for (const auto& item : *items) {
    GError* error = nullptr;
    if (!secret_item_delete_sync(item.get(), deadline.get(), &error)) {
      return failed(error, deadline, "the secret could not be deleted");
    }
  }
  return {};
}

}  // namespace orlim::signin
