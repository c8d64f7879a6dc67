/*
 * Answers gnome-keyring's password requests with replies set in advance by a test. A background
 * thread runs its own GLib main context and bus connection, and libgcr's system prompter creates
 * the prompt objects there. A password request goes to password_async, which asks the owning
 * TestPrompter for the reply and arms a timer; when it fires, answer() completes the request and
 * password_finish hands over the result. Test threads and the prompter thread meet in the counters
 * and reply settings under mutex_, while the GLib objects of a prompt stay on the prompter thread.
 */
#include "test_prompter.h"

#define GCR_API_SUBJECT_TO_CHANGE
#include <gcr/gcr-base.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace {

// A prompt as GcrSystemPrompter drives it: the daemon sets its texts as properties, asks for
// a password (or a confirmation) and closes it. Its answer comes from the TestPrompter.
struct PromptState {
    // A plain pointer without a reference: the object owns this state and deletes it in finalize,
    // so a reference here would keep both alive for good.
    GObject* self = nullptr;
    TestPrompter* owner = nullptr;
    std::map<guint, GValue> properties;
    GTask* pending = nullptr;  // the password request not yet answered
    GSource* timer = nullptr;
    gchar* password = nullptr;  // the last answer, which the prompt keeps alive
};

struct TestPrompt {
    GObject parent;
    PromptState* state;
};
struct TestPromptClass {
    GObjectClass parent_class;
};

PromptState* state_of(gpointer prompt) {
    return reinterpret_cast<TestPrompt*>(prompt)->state;
}

// The interface's properties, all stored as they are set.
const char* const kProperties[] = {
    "title",         "message",           "description",  "warning",
    "password-new",  "password-strength", "choice-label", "choice-chosen",
    "caller-window", "continue-label",    "cancel-label",
};

// The property id of `name`: its place in kProperties, from 1.
guint property_id(std::string_view name) {
    // Ids start at 1 because GObject reserves 0, which is returned here for an unknown name.
    // "password-strength" is sixth in the list, so its id is 6. Reordering the list is harmless as
    // long as class setup numbers it the same way.
    guint id = 1;
    for (const char* property : kProperties) {
        if (name == property) return id;
        ++id;
    }
    return 0;
}

// Answers the pending request: the password, or none for Cancel.
void answer(PromptState* state, const std::optional<std::string>& password) {
    // The timer goes first, whoever answers: if the prompt is closed before the think time is
    // over, the old timer must not fire later on a finished request.
    if (state->timer) {
        g_source_destroy(state->timer);
        g_source_unref(state->timer);
        state->timer = nullptr;
    }
    GTask* task = state->pending;
    if (!task) return;
    // Cleared before the task returns, because returning may run the caller's callback right here,
    // and that may start the next request on this prompt. It also makes a second answer, from a
    // close or dispose, do nothing.
    state->pending = nullptr;
    state->owner->prompt_answered();
    // What the prompter's dialog reports of a typed password; gnome-keyring takes a password
    // of strength 0 for a blank one.
    if (password && !password->empty()) {
        // The first lookup creates a zeroed GValue, which must not be unset; a later one holds a
        // value that must be unset before g_value_init accepts it again.
        GValue& strength = state->properties[property_id("password-strength")];
        if (G_IS_VALUE(&strength)) g_value_unset(&strength);
        g_value_init(&strength, G_TYPE_INT);
        g_value_set_int(&strength, 1);
        g_object_notify(state->self, "password-strength");
    }
    g_task_return_pointer(task, password ? g_strdup(password->c_str()) : nullptr, g_free);
    g_object_unref(task);
}

void password_async(GcrPrompt* prompt, GCancellable* cancellable, GAsyncReadyCallback callback,
                    gpointer user_data) {
    PromptState* state = state_of(prompt);
    state->pending = g_task_new(prompt, cancellable, callback, user_data);
    TestPrompter::Answer reply = state->owner->prompt_shown();
    struct Later {
        PromptState* state;
        std::optional<std::string> password;
    };
    // Even a think time of 0 goes through the main loop, so the request is never answered from
    // inside password_async.
    state->timer = g_timeout_source_new(static_cast<guint>(reply.after.count()));
    g_source_set_callback(
        state->timer,
        [](gpointer data) -> gboolean {
            // Copied first, since answer() destroys the timer source that owns this data.
            const Later later = *static_cast<Later*>(data);
            answer(later.state, later.password);
            return G_SOURCE_REMOVE;
        },
        new Later{state, reply.give_password ? std::optional(reply.password) : std::nullopt},
        [](gpointer data) { delete static_cast<Later*>(data); });
    // Attached to the context that run() pushed for this thread; on the global default context
    // loop_ would not dispatch it. The reference kept in state->timer is dropped in answer().
    g_source_attach(state->timer, g_main_context_get_thread_default());
}

const gchar* password_finish(GcrPrompt* prompt, GAsyncResult* result, GError** error) {
    PromptState* state = state_of(prompt);
    // The returned string belongs to the prompt and is valid until the next finish or until
    // finalize, so callers must not free it.
    g_free(state->password);
    state->password = static_cast<gchar*>(g_task_propagate_pointer(G_TASK(result), error));
    return state->password;
}

// gnome-keyring confirms only what these tests never do (a keyring without a password).
void confirm_async(GcrPrompt* prompt, GCancellable* cancellable, GAsyncReadyCallback callback,
                   gpointer user_data) {
    // A confirmation raises the prompt count too, but is cancelled without the think time.
    state_of(prompt)->owner->prompt_shown();
    state_of(prompt)->owner->prompt_answered();
    GTask* task = g_task_new(prompt, cancellable, callback, user_data);
    g_task_return_int(task, GCR_PROMPT_REPLY_CANCEL);
    g_object_unref(task);
}

GcrPromptReply confirm_finish(GcrPrompt*, GAsyncResult* result, GError** error) {
    return static_cast<GcrPromptReply>(g_task_propagate_int(G_TASK(result), error));
}

void close_prompt(GcrPrompt* prompt) {
    answer(state_of(prompt), std::nullopt);
}

GType test_prompt_type() {
    // A type name can be registered only once in a process, so all TestPrompter objects share this
    // one registration.
    static const GType type = [] {
        GType made = g_type_register_static_simple(
            G_TYPE_OBJECT, "TovaliTestPrompt", sizeof(TestPromptClass),
            [](gpointer klass, gpointer) {
                GObjectClass* object = G_OBJECT_CLASS(klass);
                object->set_property = [](GObject* self, guint id, const GValue* value,
                                          GParamSpec*) {
                    auto& properties = state_of(self)->properties;
                    auto it = properties.find(id);
                    if (it != properties.end()) g_value_unset(&it->second);
                    GValue& stored = properties[id];
                    // g_value_init needs a zeroed value, and unsetting the old one comes first so
                    // that its string or object is released.
                    stored = G_VALUE_INIT;
                    g_value_init(&stored, G_VALUE_TYPE(value));
                    g_value_copy(value, &stored);
                };
                object->get_property = [](GObject* self, guint id, GValue* value, GParamSpec*) {
                    auto& properties = state_of(self)->properties;
                    auto it = properties.find(id);
                    if (it != properties.end()) g_value_copy(&it->second, value);
                };
                object->dispose = [](GObject* self) {
                    answer(state_of(self), std::nullopt);
                    G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(self)))
                        ->dispose(self);
                };
                object->finalize = [](GObject* self) {
                    PromptState* state = state_of(self);
                    for (auto& [id, value] : state->properties) g_value_unset(&value);
                    g_free(state->password);
                    delete state;
                    G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(self)))
                        ->finalize(self);
                };
                // Must count in step with property_id(), as set_property and answer() use the same
                // map keys.
                guint id = 1;
                for (const char* name : kProperties)
                    g_object_class_override_property(object, id++, name);
            },
            sizeof(TestPrompt),
            [](GTypeInstance* instance, gpointer) {
                auto* prompt = reinterpret_cast<TestPrompt*>(instance);
                // GObject allocates the instance as raw zeroed memory and runs no C++
                // constructors, so the map lives in a separate object made with new.
                prompt->state = new PromptState();
                prompt->state->self = G_OBJECT(instance);
            },
            GTypeFlags(0));
        static const GInterfaceInfo prompt_interface = {
            [](gpointer iface, gpointer) {
                auto* prompt = static_cast<GcrPromptIface*>(iface);
                prompt->prompt_password_async = password_async;
                prompt->prompt_password_finish = password_finish;
                prompt->prompt_confirm_async = confirm_async;
                prompt->prompt_confirm_finish = confirm_finish;
                prompt->prompt_close = close_prompt;
            },
            nullptr, nullptr};
        // Added before any instance exists: class setup looks up the overridden properties in the
        // type's interfaces.
        g_type_add_interface_static(made, GCR_TYPE_PROMPT, &prompt_interface);
        return made;
    }();
    return type;
}

}  // namespace

TestPrompter::TestPrompter(std::chrono::milliseconds think_time) : think_time_(think_time) {
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return ready_; });
    if (bus_name_.empty()) {
        lock.unlock();
        // The destructor does not run when a constructor throws, and destroying a joinable
        // std::thread ends the program, so the join has to happen here.
        thread_.join();
        throw std::runtime_error("the test prompter could not register on the session bus");
    }
}

TestPrompter::~TestPrompter() {
    g_main_loop_quit(loop_);
    thread_.join();
}

void TestPrompter::run() {
    GMainContext* context = g_main_context_new();
    // Pushed before the connection and prompter are made, so that their callbacks arrive on this
    // thread's loop.
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // A private connection, not the shared session one, so closing it at the end disturbs no other
    // user of the bus in this process.
    GDBusConnection* bus =
        address
            ? g_dbus_connection_new_for_address_sync(
                  address,
                  static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                  nullptr, nullptr, nullptr)
            : nullptr;
    g_free(address);
    GcrSystemPrompter* prompter = nullptr;
    if (bus) {
        prompter = gcr_system_prompter_new(GCR_SYSTEM_PROMPTER_SINGLE, test_prompt_type());
        g_signal_connect(prompter, "new-prompt",
                         G_CALLBACK(+[](GcrSystemPrompter*, gpointer self) -> GcrPrompt* {
                             auto* prompt =
                                 static_cast<GcrPrompt*>(g_object_new(test_prompt_type(), nullptr));
                             // Set before the prompt is handed over, since every request reads the
                             // owner.
                             state_of(prompt)->owner = static_cast<TestPrompter*>(self);
                             return prompt;
                         }),
                         this);
        gcr_system_prompter_register(prompter, bus);
    }
    {
        std::lock_guard lock(mutex_);
        // Written once, before ready_ is set; that is why bus_name() can read it without the lock
        // after construction. Without a bus it stays empty, which the constructor takes as
        // failure.
        if (bus) bus_name_ = g_dbus_connection_get_unique_name(bus);
        ready_ = true;
    }
    changed_.notify_all();
    if (bus) g_main_loop_run(loop_);
    if (prompter) {
        // Unregistering needs the connection, so it comes before the close.
        gcr_system_prompter_unregister(prompter, TRUE);
        g_object_unref(prompter);
    }
    if (bus) {
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
    }
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
}

void TestPrompter::reply_with(Reply reply, const std::string& password) {
    std::lock_guard lock(mutex_);
    reply_ = reply;
    password_ = password;
    // Restarting at 0 makes the next request number 1, on which wrong_then_dismiss relies.
    // showing_ is kept, as a prompt may still be open; its answer was already copied and does not
    // change.
    prompts_ = 0;
}

void TestPrompter::set_think_time(std::chrono::milliseconds think_time) {
    std::lock_guard lock(mutex_);
    think_time_ = think_time;
}

int TestPrompter::prompts() {
    std::lock_guard lock(mutex_);
    return prompts_;
}

bool TestPrompter::wait_for_prompt(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // Returns at once if a prompt is already open. One that has been answered no longer counts.
    return changed_.wait_for(lock, limit, [this] { return showing_ > 0; });
}

TestPrompter::Answer TestPrompter::prompt_shown() {
    Answer answer;
    {
        std::lock_guard lock(mutex_);
        ++prompts_;
        ++showing_;
        // With Reply::none the delay stays 0, so an unexpected prompt is dismissed without the
        // think time. For wrong_then_dismiss, request 1 is odd and gets the password, request 2 is
        // dismissed, and request 3 would get the password again.
        if (reply_ != Reply::none) answer.after = think_time_;
        // gnome-keyring asks again on the same prompt after a wrong password.
        answer.give_password =
            reply_ == Reply::password || (reply_ == Reply::wrong_then_dismiss && prompts_ % 2 == 1);
        answer.password = password_;
    }
    changed_.notify_all();
    return answer;
}

void TestPrompter::prompt_answered() {
    std::lock_guard lock(mutex_);
    // No notification here, because the waiters look for a rise in showing_ or for ready_, never
    // for a fall.
    if (showing_ > 0) --showing_;
}
