#include "modules/api_keys/secret_service_store.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <mutex>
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

}  // namespace

CredentialStore::Lookup SecretServiceStore::read(const std::string& account) {
    Deadline deadline(deadline_);
    GError* error = nullptr;
    gchar* secret =
        secret_password_lookup_sync(schema(), deadline.cancellable(), &error, "service",
                                    kCredentialService, "account", account.c_str(), nullptr);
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
    GError* error = nullptr;
    const std::string label = "Tovali Xel API key (" + account + ")";
    secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                               deadline.cancellable(), &error, "service", kCredentialService,
                               "account", account.c_str(), nullptr);
    if (!error) return std::nullopt;
    std::string text = deadline.failure_text(error, deadline_);
    g_error_free(error);
    return text;
}

CredentialStore::Removal SecretServiceStore::remove(const std::string& account) {
    Deadline deadline(deadline_);
    GError* error = nullptr;
    const gboolean removed =
        secret_password_clear_sync(schema(), deadline.cancellable(), &error, "service",
                                   kCredentialService, "account", account.c_str(), nullptr);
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
