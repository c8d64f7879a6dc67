#include "modules/api_keys/secret_service_store.h"

#include <libsecret/secret.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "modules/api_keys/call_deadline.h"
#include "modules/api_keys/prompting_service.h"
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

// One call at a time: a call that waits behind another's password prompt finds the keyring
// unlocked afterwards instead of opening a second prompt. A call waits for the lock before
// its deadline starts. The connection is the process's own (its prompts report to the call's
// deadline), made by the first call and dropped when its daemon is gone or a call on it was
// left behind; guarded by the lock.
std::mutex call_mutex;
SecretService* connection = nullptr;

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

// The attributes that find the entry of `account`.
GHashTable* attributes_of(const std::string& account) {
    return secret_attributes_build(schema(), "service", kCredentialService, "account",
                                   account.c_str(), nullptr);
}

// One call, shared by the caller and the thread that runs it; what the call found is read
// only once it has finished.
struct CallRun {
    CallRun(std::chrono::milliseconds answer_limit, std::chrono::milliseconds prompt_limit)
        : deadline(answer_limit, prompt_limit) {}
    ~CallRun() {
        if (service) g_object_unref(service);
        if (error) g_error_free(error);
        if (value) secret_value_unref(value);
    }
    CallRun(const CallRun&) = delete;
    CallRun& operator=(const CallRun&) = delete;

    CallDeadline deadline;
    SecretService* service = nullptr;  // the connection it starts on (none: a new one) and ends on
    GError* error = nullptr;           // its last failure
    SecretValue* value = nullptr;      // read: the entry's secret
    bool removed = false;              // remove: an entry was deleted
    bool finished = false;             // false: left behind
};

using CallBody = std::function<void(SecretService*, GCancellable*, CallRun&, GError**)>;

// Runs `body` on the connection, made first when there is none. When the connection is gone,
// drops it and runs `body` once more on a new one, within the same deadline (a cancelled call
// fails with G_IO_ERROR_CANCELLED, which is not retried). A call whose prompt was dismissed
// is not retried either: its failure may look like a gone object (libsecret asks for the
// collection "/" that a dismissed creation answers), and a retry would prompt again.
void run_with_reconnect(CallRun& run, const CallBody& body) {
    GCancellable* cancellable = run.deadline.cancellable();
    for (int attempt = 0;; ++attempt) {
        GError* error = nullptr;
        if (!run.service) run.service = open_prompting_service(cancellable, &error);
        if (run.service) body(run.service, cancellable, run, &error);
        if (!error || attempt > 0 || !connection_is_gone(error) || run.deadline.dismissal()) {
            run.error = error;
            return;
        }
        g_error_free(error);
        g_clear_object(&run.service);
    }
}

// Runs the call on a thread of its own, so that the caller can leave it behind: libsecret
// does not always end a call that was cancelled during a prompt (nor one whose daemon left the
// bus meanwhile). A call that has not ended within the answer limit after its deadline passed
// is given up, and the next call starts on a new connection.
std::shared_ptr<CallRun> run_call(std::chrono::milliseconds answer_limit,
                                  std::chrono::milliseconds prompt_limit, CallBody body) {
    std::lock_guard lock(call_mutex);
    auto run = std::make_shared<CallRun>(answer_limit, prompt_limit);
    if (connection) run->service = SECRET_SERVICE(g_object_ref(connection));
    std::thread([run, body = std::move(body)] {
        run_with_reconnect(*run, body);
        run->deadline.finish();
    }).detach();
    run->finished = run->deadline.wait_for_finish(answer_limit);
    if (!run->finished) {
        g_clear_object(&connection);
        return run;
    }
    if (run->service != connection) {
        g_clear_object(&connection);
        if (run->service) connection = SECRET_SERVICE(g_object_ref(run->service));
    }
    return run;
}

// Why a call failed. A call that could not even open a connection found no Secret Service
// (none on the bus, or no bus at all), unless a limit or a prompt tells otherwise.
StoreFailure failure_of(CallRun& run) {
    if (!run.finished) return run.deadline.failure(nullptr);
    StoreFailure failure = run.deadline.failure(run.error);
    if (!run.service && failure.code == failure_code::kStoreFailed)
        failure.code = failure_code::kNoService;
    return failure;
}

}  // namespace

CredentialStore::Lookup SecretServiceStore::read(const std::string& account) {
    auto run = run_call(answer_limit_, prompt_limit_,
                        [account](SecretService* service, GCancellable* cancellable, CallRun& run,
                                  GError** failure) {
                            // Unlocks a locked entry first, with the keyring's password prompt.
                            GHashTable* attributes = attributes_of(account);
                            run.value = secret_service_lookup_sync(service, schema(), attributes,
                                                                   cancellable, failure);
                            g_hash_table_unref(attributes);
                        });
    Lookup lookup;
    if (!run->finished || run->error) {
        lookup.error = failure_of(*run);
    } else if (run->value) {
        const gchar* text = secret_value_get_text(run->value);
        if (text && is_valid_utf8(text)) lookup.secret = std::string(text);
    } else {
        // Nothing found, or an entry whose keyring the user left locked.
        lookup.error = run->deadline.dismissal();
    }
    return lookup;
}

std::optional<StoreFailure> SecretServiceStore::write(const std::string& account,
                                                      const std::string& secret) {
    auto run = run_call(answer_limit_, prompt_limit_,
                        [account, secret](SecretService* service, GCancellable* cancellable,
                                          CallRun&, GError** failure) {
                            const std::string label = "Tovali Xel API key (" + account + ")";
                            GHashTable* attributes = attributes_of(account);
                            SecretValue* value = secret_value_new(secret.c_str(), -1, "text/plain");
                            // Into the default keyring; libsecret unlocks it, or creates it when
                            // there is none, each with the keyring's password prompt.
                            secret_service_store_sync(service, schema(), attributes,
                                                      SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                      value, cancellable, failure);
                            secret_value_unref(value);
                            g_hash_table_unref(attributes);
                        });
    if (run->finished && !run->error) return std::nullopt;
    return failure_of(*run);
}

CredentialStore::Removal SecretServiceStore::remove(const std::string& account) {
    auto run =
        run_call(answer_limit_, prompt_limit_,
                 [account](SecretService* service, GCancellable* cancellable, CallRun& run,
                           GError** failure) {
                     // libsecret's own clearing passes over entries of a locked keyring: unlock
                     // them first, with the keyring's password prompt, then delete each.
                     GHashTable* attributes = attributes_of(account);
                     GList* items = secret_service_search_sync(
                         service, schema(), attributes,
                         static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK),
                         cancellable, failure);
                     g_hash_table_unref(attributes);
                     for (GList* at = items; at && !*failure; at = at->next) {
                         if (secret_item_delete_sync(SECRET_ITEM(at->data), cancellable, failure))
                             run.removed = true;
                     }
                     g_list_free_full(items, g_object_unref);
                 });
    Removal removal;
    if (!run->finished || run->error) {
        removal.error = failure_of(*run);
    } else {
        removal.removed = run->removed;
    }
    return removal;
}

}  // namespace tovali::modules::api_keys
