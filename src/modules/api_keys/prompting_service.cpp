/*
 * Opens libsecret connections of a GObject subclass whose prompt functions wrap the parent's with
 * a PromptWatch. The watch finds the CallDeadline through the call's cancellable and tells it when
 * a prompt starts, how it ends and whether the daemon left meanwhile; without a deadline it does
 * nothing. The synchronous override keeps the watch on its stack, while the asynchronous one gives
 * it to a GTask that lives until the parent's prompt is finished. Results and errors reach the
 * caller unchanged.
 */
#include "modules/api_keys/prompting_service.h"

#include <cstring>
#include <optional>

#include "modules/api_keys/call_deadline.h"

namespace tovali::modules::api_keys {

namespace {

// libsecret performs every prompt through these class functions of the service that the
// collection or item belongs to; this subclass only watches them.
struct PromptingService {
    // The parent struct comes first and by value, because GObject casts one pointer between the
    // two types.
    SecretService parent;
};
struct PromptingServiceClass {
    SecretServiceClass parent_class;
};

// Set when the class is initialised, before an instance can exist; the overrides need it to reach
// the implementations they replace.
SecretServiceClass* parent_class = nullptr;

// A completed prompt whose result is empty was dismissed (the Secret Service's Completed
// signal answers "no objects" or the path "/" then). Creating a collection answers one path,
// unlocking a list of them.
std::optional<CallDeadline::Prompt> dismissed_prompt(const GVariantType* return_type,
                                                     GVariant* result) {
    const bool creates = return_type && g_variant_type_equal(return_type, G_VARIANT_TYPE("o"));
    const auto kind = creates ? CallDeadline::Prompt::create : CallDeadline::Prompt::unlock;
    if (!result) return kind;
    // The type is checked first because g_variant_n_children accepts containers only. An empty
    // "ao" is a dismissed unlock; one that holds a path falls through to nullopt.
    if (g_variant_is_of_type(result, G_VARIANT_TYPE("ao")) && g_variant_n_children(result) == 0)
        return kind;
    if (g_variant_is_of_type(result, G_VARIANT_TYPE("o")) &&
        std::strcmp(g_variant_get_string(result, nullptr), "/") == 0)
        return kind;
    return std::nullopt;
}

// One prompt of a call: what it answers, and the watch on the service's daemon meanwhile.
// libsecret waits for good when the daemon leaves the bus while its prompt shows (a crash,
// a restart); the watch tells the deadline, which gives up at once.
struct PromptWatch {
    GVariantType* return_type = nullptr;
    guint watch = 0;

    PromptWatch(SecretService* service, const GVariantType* type, GCancellable* cancellable)
        : return_type(type ? g_variant_type_copy(type) : nullptr) {
        CallDeadline* deadline = CallDeadline::of(cancellable);
        if (!deadline) return;
        deadline->prompt_started();
        // This is the daemon's unique bus name, such as ":1.42", so a restarted daemon that takes
        // over the service name does not hide that this one left.
        gchar* owner = g_dbus_proxy_get_name_owner(G_DBUS_PROXY(service));
        if (!owner) return;
        watch = g_bus_watch_name_on_connection(
            g_dbus_proxy_get_connection(G_DBUS_PROXY(service)), owner,
            G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
            [](GDBusConnection*, const gchar*, gpointer deadline) {
                static_cast<CallDeadline*>(deadline)->service_vanished();
            },
            deadline, nullptr);
        g_free(owner);
    }
    ~PromptWatch() {
        if (watch) g_bus_unwatch_name(watch);
        if (return_type) g_variant_type_free(return_type);
    }
    PromptWatch(const PromptWatch&) = delete;
    PromptWatch& operator=(const PromptWatch&) = delete;

    void end(GCancellable* cancellable, GVariant* result, const GError* error) {
        // Unwatched first, so a daemon that leaves after the answer no longer counts against the
        // prompt; the zero keeps the destructor from unwatching twice.
        if (watch) g_bus_unwatch_name(watch);
        watch = 0;
        if (CallDeadline* deadline = CallDeadline::of(cancellable)) {
            deadline->prompt_ended(error ? std::nullopt : dismissed_prompt(return_type, result));
        }
    }
};

GVariant* prompt_sync(SecretService* self, SecretPrompt* prompt, GCancellable* cancellable,
                      const GVariantType* return_type, GError** error) {
    PromptWatch watch(self, return_type, cancellable);
    // A local error, since the caller's pointer may be null and end has to know whether the prompt
    // failed. It is read before g_propagate_error takes it over.
    GError* failure = nullptr;
    GVariant* result = parent_class->prompt_sync(self, prompt, cancellable, return_type, &failure);
    watch.end(cancellable, result, failure);
    if (failure) g_propagate_error(error, failure);
    return result;
}

void prompt_async(SecretService* self, SecretPrompt* prompt, const GVariantType* return_type,
                  GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data) {
    GTask* task = g_task_new(self, cancellable, callback, user_data);
    g_task_set_task_data(task, new PromptWatch(self, return_type, cancellable),
                         [](gpointer watch) { delete static_cast<PromptWatch*>(watch); });
    parent_class->prompt_async(
        self, prompt, return_type, cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            GTask* task = G_TASK(data);
            GError* error = nullptr;
            GVariant* value = parent_class->prompt_finish(SECRET_SERVICE(source), result, &error);
            // Comes before the task returns, so the deadline knows the outcome by the time the
            // caller's callback runs.
            static_cast<PromptWatch*>(g_task_get_task_data(task))
                ->end(g_task_get_cancellable(task), value, error);
            if (error) {
                g_task_return_error(task, error);
            } else {
                g_task_return_pointer(task, value, [](gpointer v) {
                    if (v) g_variant_unref(static_cast<GVariant*>(v));
                });
            }
            // Drops the reference from g_task_new; the watch is deleted with the task's last one.
            g_object_unref(task);
        },
        task);
}

GVariant* prompt_finish(SecretService*, GAsyncResult* result, GError** error) {
    return static_cast<GVariant*>(g_task_propagate_pointer(G_TASK(result), error));
}

GType prompting_service_type() {
    // A type name can be registered once per process; the static keeps it to the first call, even
    // with several threads.
    static const GType type = g_type_register_static_simple(
        SECRET_TYPE_SERVICE, "TovaliPromptingService", sizeof(PromptingServiceClass),
        [](gpointer klass, gpointer) {
            parent_class = SECRET_SERVICE_CLASS(g_type_class_peek_parent(klass));
            SecretServiceClass* service = SECRET_SERVICE_CLASS(klass);
            service->prompt_sync = prompt_sync;
            service->prompt_async = prompt_async;
            service->prompt_finish = prompt_finish;
        },
        sizeof(PromptingService), nullptr, GTypeFlags(0));
    return type;
}

}  // namespace

// Builds a new instance of the subclass, because the prompts of libsecret's shared default service
// would not pass through the overrides.
SecretService* open_prompting_service(GCancellable* cancellable, GError** error) {
    return secret_service_open_sync(prompting_service_type(), nullptr, SECRET_SERVICE_OPEN_SESSION,
                                    cancellable, error);
}

}  // namespace tovali::modules::api_keys
