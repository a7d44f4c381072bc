#include "engine/SecretServiceCredentialStore.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "engine/Log.h"

namespace eng {
namespace {

constexpr std::chrono::seconds kProbeTimeout{2};
// Long enough for the user to answer a keyring unlock prompt, short enough to not look frozen.
constexpr std::chrono::seconds kCallTimeout{10};

const SecretSchema* Schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "org.ludoquorvel.Credential";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0].name = "key";
    s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    return s;
  }();
  return &schema;
}

// A cancellable that a watchdog thread cancels once the time is up. libsecret's sync calls run
// their own main loop, so a timeout source of ours would never fire; g_cancellable_cancel() may
// be called from any thread.
class Deadline {
 public:
  explicit Deadline(std::chrono::seconds limit) : cancellable_(g_cancellable_new()) {
    watchdog_ = std::thread([this, limit] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!done_.wait_for(lock, limit, [this] { return finished_; })) {
        g_cancellable_cancel(cancellable_);
      }
    });
  }
  ~Deadline() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
    }
    done_.notify_one();
    watchdog_.join();
    g_object_unref(cancellable_);
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  GCancellable* get() const { return cancellable_; }

 private:
  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::thread watchdog_;
};

// Frees a GError on scope exit and reports it (its message never holds the secret).
struct ErrorSlot {
  GError* error = nullptr;
  ~ErrorSlot() {
    if (error) g_error_free(error);
  }
  bool Report(const char* what) const {
    if (!error) return false;
    log::Warn("keyring: {} failed: {}", what, error->message);
    return true;
  }
};

bool SessionBusReachable() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return true;
  // Without an address GLib looks for the user bus socket; without that it would try to
  // autolaunch a bus, which can stall.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return false;
  struct stat st {};
  const std::string socket = std::string(runtime) + "/bus";
  return ::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

bool SecretServiceCredentialStore::Available() {
  if (!SessionBusReachable()) return false;
  Deadline deadline(kProbeTimeout);
  ErrorSlot slot;
  SecretService* service =
      secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, deadline.get(), &slot.error);
  if (service) g_object_unref(service);
  if (slot.error) {
    log::Info("keyring: no Secret Service ({})", slot.error->message);
    return false;
  }
  return service != nullptr;
}

bool SecretServiceCredentialStore::Set(const std::string& key, const std::string& secret) {
  if (secret.find('\0') != std::string::npos) {
    log::Warn("keyring: a secret for \"{}\" holds a NUL character and was not stored", key);
    return false;
  }
  Deadline deadline(kCallTimeout);
  ErrorSlot slot;
  const std::string label = "Ludo Quorvel: " + key;
  const gboolean ok =
      secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                 secret.c_str(), deadline.get(), &slot.error, "key", key.c_str(),
                                 nullptr);
  if (slot.Report("store")) return false;
  return ok;
}

std::optional<std::string> SecretServiceCredentialStore::Get(const std::string& key) {
  Deadline deadline(kCallTimeout);
  ErrorSlot slot;
  gchar* found = secret_password_lookup_sync(Schema(), deadline.get(), &slot.error, "key",
                                             key.c_str(), nullptr);
  if (slot.Report("lookup") || found == nullptr) {
    if (found) secret_password_free(found);
    return std::nullopt;
  }
  std::string secret(found);
  secret_password_free(found);  // wipes before freeing
  return secret;
}

void SecretServiceCredentialStore::Remove(const std::string& key) {
  Deadline deadline(kCallTimeout);
  ErrorSlot slot;
  secret_password_clear_sync(Schema(), deadline.get(), &slot.error, "key", key.c_str(), nullptr);
  slot.Report("remove");
}

}  // namespace eng
