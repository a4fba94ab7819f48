#include "launcher/core/account/SecretServiceSecret.h"

#include <fmt/format.h>
#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "launcher/core/account/SecretStoreException.h"

namespace velkorand::launcher::core::account {

namespace {

const SecretSchema* Schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "com.velkorand.launcher.Secret";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

struct ErrorOwner {
  GError* error = nullptr;
  ~ErrorOwner() {
    if (error != nullptr) g_error_free(error);
  }
};

// GLib would otherwise start a bus of its own through X11 autolaunch when there is none; a
// session without a bus simply has no Secret Service.
bool SessionBusExists() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return false;
  struct stat info {};
  return stat((std::string(runtime) + "/bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// Opening a session sets up libsecret's cryptography, whose first set-up is not safe from two
// threads at once; probes run on workers, so they take turns. (The mutex has no destructor that
// an exit could run under a straggling probe.)
std::mutex probing;

// Failures are named by the GLib error code, never by the service's own wording.
std::string Named(const std::string& opening, const GError* error) {
  return fmt::format("{} (Secret Service error {}).", opening, error != nullptr ? error->code : 0);
}

}  // namespace

bool SecretServiceSecret::Answers() { return Answers(std::stop_token()); }

bool SecretServiceSecret::Answers(std::stop_token stop) {
  if (!SessionBusExists()) return false;
  // Starting a keyring daemon can take up to the bus's reply time-out; a stop cuts that short.
  GCancellable* cancellable = g_cancellable_new();
  bool answers = false;
  {
    const std::stop_callback cancel(stop, [cancellable] { g_cancellable_cancel(cancellable); });
    const std::lock_guard turn(probing);
    ErrorOwner failure;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, &failure.error);
    if (service != nullptr) {
      g_object_unref(service);
      answers = true;
    }
  }
  g_object_unref(cancellable);
  return answers;
}

SecretRead SecretServiceSecret::Load() {
  ErrorOwner failure;
  SecretValue* value = secret_password_lookup_binary_sync(Schema(), nullptr, &failure.error, "service",
                                                           item_.KeychainService.c_str(), "account",
                                                           item_.KeychainAccount.c_str(), nullptr);
  if (failure.error != nullptr) return SecretRead::Failed(item_.Unreadable);
  if (value == nullptr) return SecretRead::None();
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  std::vector<std::uint8_t> copy(reinterpret_cast<const std::uint8_t*>(bytes),
                                 reinterpret_cast<const std::uint8_t*>(bytes) + length);
  secret_value_unref(value);
  return SecretRead::Of(std::move(copy));
}

void SecretServiceSecret::Save(std::span<const std::uint8_t> bytes) {
  // The value is handed over without a content type of text: the bytes are kept as they are.
  SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(bytes.data()),
                                        static_cast<gssize>(bytes.size()), "application/octet-stream");
  ErrorOwner failure;
  const gboolean stored = secret_password_store_binary_sync(
      Schema(), SECRET_COLLECTION_DEFAULT, ("Velkorand Launcher (" + item_.KeychainService + ")").c_str(), value,
      nullptr, &failure.error, "service", item_.KeychainService.c_str(), "account",
      item_.KeychainAccount.c_str(), nullptr);
  secret_value_unref(value);
  if (!stored) throw SecretStoreException(Named(item_.NotKept, failure.error));
}

void SecretServiceSecret::Delete() {
  ErrorOwner failure;
  // False without an error means there was nothing to delete.
  secret_password_clear_sync(Schema(), nullptr, &failure.error, "service", item_.KeychainService.c_str(),
                             "account", item_.KeychainAccount.c_str(), nullptr);
  if (failure.error != nullptr) throw SecretStoreException(Named(item_.NotForgotten, failure.error));
}

}  // namespace velkorand::launcher::core::account
