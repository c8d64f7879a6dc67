#include "modules/api_keys/secret_service_store.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <thread>

#include "utf8.h"

namespace tovali::modules::api_keys {

namespace {

// Items are found by their attributes alone, so that `secret-tool lookup service tovali-xel
// account openai` finds them too.
const SecretSchema* schema() {
    static const SecretSchema value = {"org.tovali.Xel.ApiKey",
                                       SECRET_SCHEMA_DONT_MATCH_NAME,
                                       {
                                           {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       },
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
    return &value;
}

// Cancels its GCancellable when the limit passes before the call has returned.
class Deadline {
  public:
    explicit Deadline(std::chrono::milliseconds limit) : cancellable_(g_cancellable_new()) {
        timer_ = std::thread([this, limit] {
            std::unique_lock lock(mutex_);
            if (!done_changed_.wait_for(lock, limit, [this] { return done_; })) {
                expired_ = true;
                g_cancellable_cancel(cancellable_);
            }
        });
    }
    ~Deadline() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        done_changed_.notify_all();
        timer_.join();
        g_object_unref(cancellable_);
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    GCancellable* cancellable() const { return cancellable_; }

    // The text of a failed call: the store's own, or the deadline's.
    std::string failure_text(const GError* error, std::chrono::milliseconds limit) {
        std::lock_guard lock(mutex_);
        // A cancelled call that this deadline did not cancel shares a connection attempt
        // that an earlier deadline gave up on: the store did not answer either way.
        if (expired_ || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            const auto count = limit.count();
            return "the credential store did not answer within " +
                   (count % 1000 == 0 ? std::to_string(count / 1000) + " seconds"
                                      : std::to_string(count) + " ms");
        }
        return error && error->message ? error->message : "unknown credential store error";
    }

  private:
    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable done_changed_;
    bool done_ = false;
    bool expired_ = false;
    std::thread timer_;
};

// libsecret keeps one connection to the service for the whole process: a proxy bound to the
// daemon that answered first, and a session whose keys wrap the secrets. Calls share it
// (shared lock); dropping it waits for the calls on it to end (exclusive lock). The
// generation tells a call whether the connection it failed on was dropped meanwhile.
std::shared_mutex connection_mutex;
std::uint64_t connection_generation = 0;

// Whether `error` says that the connection's daemon, session or objects are gone, as after a
// restart of the keyring daemon: then a new connection may succeed where this one never
// will again. The service's own answers that a new connection cannot change (a locked
// collection, an item that already exists) come as libsecret's errors; an answer of the
// service that libsecret does not know arrives as an unnamed D-Bus error, as gnome-keyring's
// "The session wrapping the secret does not exist" does.
bool connection_is_gone(const GError* error) {
    if (error->domain == SECRET_ERROR) return error->code == SECRET_ERROR_NO_SUCH_OBJECT;
    if (error->domain == G_IO_ERROR) return error->code == G_IO_ERROR_DBUS_ERROR;
    if (error->domain != G_DBUS_ERROR) return false;
    switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:  // the daemon the proxy is bound to left the bus
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_REPLY:  // it left while answering
        case G_DBUS_ERROR_UNKNOWN_OBJECT:
        case G_DBUS_ERROR_UNKNOWN_METHOD:
        case G_DBUS_ERROR_UNKNOWN_INTERFACE:
            return true;
        default:
            break;
    }
    // Service errors that GDBus passes on with their names.
    gchar* remote = g_dbus_error_get_remote_error(error);
    const std::string_view name = remote ? remote : "";
    const bool gone = name == "org.freedesktop.Secret.Error.NoSession" ||
                      name == "org.freedesktop.Secret.Error.NoSuchObject";
    g_free(remote);
    return gone;
}

// Runs `call`, which reports its failure in the GError it is given, on the shared
// connection. When the connection is gone, drops it and runs `call` once more on a new one,
// within the same deadline (a cancelled call fails with G_IO_ERROR_CANCELLED, which is not
// retried). Returns the last failure, or null.
template <typename Call>
GError* call_with_reconnect(const Call& call) {
    for (int attempt = 0;; ++attempt) {
        GError* error = nullptr;
        std::uint64_t generation = 0;
        {
            std::shared_lock lock(connection_mutex);
            generation = connection_generation;
            call(&error);
        }
        if (!error || attempt > 0 || !connection_is_gone(error)) return error;
        g_error_free(error);
        std::unique_lock lock(connection_mutex);
        if (generation == connection_generation) {
            secret_service_disconnect();
            ++connection_generation;
        }
    }
}

}  // namespace

CredentialStore::Lookup SecretServiceStore::read(const std::string& account) {
    Deadline deadline(deadline_);
    gchar* secret = nullptr;
    GError* error = call_with_reconnect([&](GError** failure) {
        secret =
            secret_password_lookup_sync(schema(), deadline.cancellable(), failure, "service",
                                        kCredentialService, "account", account.c_str(), nullptr);
    });
    Lookup lookup;
    if (error) {
        lookup.error = deadline.failure_text(error, deadline_);
        g_error_free(error);
    } else if (secret && is_valid_utf8(secret)) {
        lookup.secret = std::string(secret);
    }
    if (secret) secret_password_free(secret);
    return lookup;
}

std::optional<std::string> SecretServiceStore::write(const std::string& account,
                                                     const std::string& secret) {
    Deadline deadline(deadline_);
    const std::string label = "Tovali Xel API key (" + account + ")";
    GError* error = call_with_reconnect([&](GError** failure) {
        secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                   secret.c_str(), deadline.cancellable(), failure, "service",
                                   kCredentialService, "account", account.c_str(), nullptr);
    });
    if (!error) return std::nullopt;
    std::string text = deadline.failure_text(error, deadline_);
    g_error_free(error);
    return text;
}

CredentialStore::Removal SecretServiceStore::remove(const std::string& account) {
    Deadline deadline(deadline_);
    gboolean removed = FALSE;
    GError* error = call_with_reconnect([&](GError** failure) {
        removed =
            secret_password_clear_sync(schema(), deadline.cancellable(), failure, "service",
                                       kCredentialService, "account", account.c_str(), nullptr);
    });
    Removal removal;
    if (error) {
        removal.error = deadline.failure_text(error, deadline_);
        g_error_free(error);
    } else {
        removal.removed = removed;
    }
    return removal;
}

}  // namespace tovali::modules::api_keys
