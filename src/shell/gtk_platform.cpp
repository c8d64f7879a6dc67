#include "shell/gtk_platform.h"

#include <gtk/gtk.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "shell/folder_check.h"
#include "shell/gobject_ptr.h"
#include "shell/main_thread.h"
#ifdef TOVALI_TEST_HOOKS
#include "shell/test_hooks.h"
#endif

namespace tovali::shell {

// Shared between the platform, the waiting callers and the dialogs' signal handlers.
struct GtkPlatform::State {
    std::mutex mutex;
    std::condition_variable changed;
    bool detached = false;  // guarded by `mutex`

    // Main thread only.
    GtkWindow* window = nullptr;
    GtkWidget* content = nullptr;  // the web view, whose tooltips wait while a dialog is open
    // Every open dialog by id, with what finishes it; run exactly once, with the dialog's
    // response, whether the user answered or the window went away.
    std::map<std::uint64_t, std::function<void(int response)>> open_dialogs;
    std::uint64_t next_dialog = 1;
    std::function<void(bool open)> dialogs_open_changed;
    // Where the last file dialog was answered, for the next one; guarded by `mutex`.
    std::string last_folder;
};

namespace {

using State = GtkPlatform::State;

bool is_detached(State& state) {
    std::lock_guard lock(state.mutex);
    return state.detached;
}

// Blocks the calling thread until `start` (run on the main thread) hands its answer to
// the callback it is given; `fallback` once the window has gone away.
template <typename R>
R wait_on_main(const std::shared_ptr<State>& state, R fallback,
               std::function<void(std::function<void(R)>)> start) {
    auto answer = std::make_shared<std::optional<R>>();
    std::function<void(R)> done = [state, answer](R value) {
        std::lock_guard lock(state->mutex);
        if (!*answer) *answer = std::move(value);
        state->changed.notify_all();
    };
    auto ready = [&] { return answer->has_value() || state->detached; };

    if (is_detached(*state)) return fallback;
    if (on_main_thread()) {
        start(done);
        // A caller on the main thread keeps the loop turning until its answer is in.
        for (;;) {
            {
                std::lock_guard lock(state->mutex);
                if (ready()) break;
            }
            g_main_context_iteration(nullptr, TRUE);
        }
    } else {
        run_on_main([state, start, done] {
            if (!is_detached(*state)) start(done);
        });
        std::unique_lock lock(state->mutex);
        state->changed.wait(lock, ready);
    }
    std::lock_guard lock(state->mutex);
    return answer->has_value() ? std::move(**answer) : fallback;
}

// Keeps `finish` until the dialog answers or the window goes away; the signal handler
// finds it by id, so a late signal after that finds nothing.
struct DialogRef {
    std::shared_ptr<State> state;
    std::uint64_t id;
};

void finish_dialog(State& state, std::uint64_t id, int response) {
    auto it = state.open_dialogs.find(id);
    if (it == state.open_dialogs.end()) return;
    auto finish = std::move(it->second);
    state.open_dialogs.erase(it);
    if (state.open_dialogs.empty() && state.dialogs_open_changed) state.dialogs_open_changed(false);
    finish(response);
}

// `instance` is a GtkDialog or a GtkNativeDialog; both signal "response" with an int.
void track_dialog(const std::shared_ptr<State>& state, gpointer instance,
                  std::function<void(int)> finish) {
    const std::uint64_t id = state->next_dialog++;
    state->open_dialogs.emplace(id, std::move(finish));
    if (state->open_dialogs.size() == 1 && state->dialogs_open_changed) {
        state->dialogs_open_changed(true);
    }
    // A tooltip shown a moment ago would stay over the dialog, hiding its text or buttons.
    if (state->content) gtk_widget_trigger_tooltip_query(state->content);
    g_signal_connect_data(
        instance, "response", G_CALLBACK(+[](gpointer, gint response, gpointer data) {
            auto* ref = static_cast<DialogRef*>(data);
            finish_dialog(*ref->state, ref->id, response);
        }),
        new DialogRef{state, id},
        [](gpointer data, GClosure*) { delete static_cast<DialogRef*>(data); }, GConnectFlags(0));
}

GtkMessageType message_type(MessageLevel level) {
    switch (level) {
        case MessageLevel::warning:
            return GTK_MESSAGE_WARNING;
        case MessageLevel::error:
            return GTK_MESSAGE_ERROR;
        case MessageLevel::info:
            break;
    }
    return GTK_MESSAGE_INFO;
}

#ifdef TOVALI_TEST_HOOKS
const char* level_name(MessageLevel level) {
    switch (level) {
        case MessageLevel::warning:
            return "warning";
        case MessageLevel::error:
            return "error";
        case MessageLevel::info:
            break;
    }
    return "info";
}

// Gives a shown message box `answer` the way a user would: OK, Cancel, Escape, or not yet; a
// text prompt also takes {"text": ...}, typed before OK.
void give_answer(GtkWidget* dialog, const Json& answer, GtkEntry* entry_field) {
    if (entry_field && answer.is_object() && answer.contains("text") &&
        answer["text"].is_string()) {
        gtk_entry_set_text(entry_field, answer["text"].get<std::string>().c_str());
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    } else if (answer == true || answer == "ok") {
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    } else if (answer == false || answer == "cancel") {
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    } else if (answer == "hold") {
        // Left open, as by a user who has not answered yet.
    } else {
        // What the Escape key does: the dialog's "close" keybinding signal.
        g_signal_emit_by_name(dialog, "close");
    }
}

// Answers a shown message box from the script: at once, or, for {"held": answer}, once the
// test lets the answer go.
void answer_from_script(GtkWidget* dialog, const Json& log_entry, GtkEntry* entry_field = nullptr) {
    Json entry = log_entry;
    const Json answer = test_hooks::take_dialog_answer().value_or("escape");
    entry["answer"] = answer;
    test_hooks::log_dialog(entry);
    const bool held = test_hooks::hold_dialog_answer(
        answer,
        [dialog, entry_field](const Json& later) { give_answer(dialog, later, entry_field); });
    if (!held) give_answer(dialog, answer, entry_field);
}
#endif

// Main thread. An OK (or OK/Cancel) box; `done` gets true only for OK.
void show_message_box(const std::shared_ptr<State>& state, const std::string& title,
                      const std::string& message, MessageLevel level, bool with_cancel,
                      std::function<void(bool)> done) {
    GtkWidget* dialog = gtk_message_dialog_new(state->window, GTK_DIALOG_MODAL, message_type(level),
                                               with_cancel ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK,
                                               "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    track_dialog(state, dialog, [dialog, done = std::move(done)](int response) {
        gtk_widget_destroy(dialog);
        done(response == GTK_RESPONSE_OK);
    });
    gtk_widget_show(dialog);
#ifdef TOVALI_TEST_HOOKS
    if (test_hooks::dialogs_scripted()) {
        answer_from_script(dialog, Json{{"kind", with_cancel ? "confirm" : "message"},
                                        {"title", title},
                                        {"message", message},
                                        {"level", level_name(level)}});
    }
#endif
}

// Main thread. A line of text with OK and Cancel; Enter in the field is OK.
void show_prompt(const std::shared_ptr<State>& state, const std::string& title,
                 const std::string& message, const std::string& initial,
                 std::function<void(std::optional<std::string>)> done) {
    GtkWidget* dialog =
        gtk_dialog_new_with_buttons(title.c_str(), state->window, GTK_DIALOG_MODAL, "_Cancel",
                                    GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_OK, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
    GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    gtk_container_set_border_width(GTK_CONTAINER(area), 12);
    gtk_box_set_spacing(GTK_BOX(area), 8);
    GtkWidget* label = gtk_label_new(message.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    GtkWidget* field = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(field), initial.c_str());
    gtk_entry_set_activates_default(GTK_ENTRY(field), TRUE);
    gtk_box_pack_start(GTK_BOX(area), label, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(area), field, FALSE, FALSE, 0);
    track_dialog(state, dialog, [dialog, field, done = std::move(done)](int response) {
        std::optional<std::string> text;
        if (response == GTK_RESPONSE_OK) text = gtk_entry_get_text(GTK_ENTRY(field));
        gtk_widget_destroy(dialog);
        done(std::move(text));
    });
    gtk_widget_show_all(dialog);
#ifdef TOVALI_TEST_HOOKS
    if (test_hooks::dialogs_scripted()) {
        answer_from_script(
            dialog,
            Json{{"kind", "prompt"}, {"title", title}, {"message", message}, {"initial", initial}},
            GTK_ENTRY(field));
    }
#endif
}

enum class FileDialogKind { open, save, folder };

// How long a chooser waits for the check of its start folder before it opens in the home
// folder instead: short enough that the chooser comes at once whatever state that folder's
// share is in.
constexpr std::chrono::milliseconds kStartFolderWait{250};

// GTK 3.24 opens a file chooser that is given no folder in its Recent view, where typing a
// path builds the location field while the keys keep coming: GTK hands keys to the field
// before it is on screen and completes against no folder, printing Gtk-CRITICAL assertions
// (gtk_widget_event, gtk_tree_model_get_iter_first) for both. Opened in a folder, the field
// is ready at once. The folder is the one the last dialog was answered in, when it answers
// as a folder within a short wait, else home. Asked on the calling worker, never on the
// window's thread: the last folder may be on a share that has stopped answering, where a
// look at it does not return until the share answers again.
std::string start_folder(State& state) {
    std::string last;
    {
        std::lock_guard lock(state.mutex);
        last = state.last_folder;
    }
    const std::chrono::milliseconds wait =
        on_main_thread() ? std::chrono::milliseconds(0) : kStartFolderWait;
    if (!last.empty() && is_folder_within(last, wait)) return last;
    return g_get_home_dir();
}

// Without a window manager (as under Xvfb) nothing gives a new chooser the keyboard focus:
// keys still go to the main window, which hands them on to the modal chooser, whose location
// field then never loads its completions and GTK prints the same assertions. The chooser
// GTK shows for a native dialog is a toplevel of its own, asked here for the focus; with a
// portal there is no such window and nothing happens.
void focus_chooser_of(GtkWindow* parent) {
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
        GtkWindow* window = GTK_WINDOW(item->data);
        if (GTK_IS_FILE_CHOOSER_DIALOG(window) && gtk_widget_get_visible(GTK_WIDGET(window)) &&
            gtk_window_get_transient_for(window) == parent) {
            gtk_window_present(window);
        }
    }
    g_list_free(windows);
}

// The folder a chosen `path` leaves for the next dialog to start in.
void remember_folder(State& state, FileDialogKind kind, const std::optional<std::string>& path) {
    if (!path) return;
    GCharPtr parent(g_path_get_dirname(path->c_str()));
    std::lock_guard lock(state.mutex);
    state.last_folder = kind == FileDialogKind::folder ? *path : parent.get();
}

// Main thread. Opens in `start`; `done` gets the chosen path, or nullopt when cancelled.
void show_file_dialog(const std::shared_ptr<State>& state, FileDialogKind kind,
                      const FileDialogOptions& options, const std::string& start,
                      std::function<void(std::optional<std::string>)> done) {
#ifdef TOVALI_TEST_HOOKS
    if (test_hooks::dialogs_scripted()) {
        Json filters = Json::array();
        for (const auto& filter : options.filters) {
            filters.push_back({{"name", filter.name}, {"extensions", filter.extensions}});
        }
        const Json answer = test_hooks::take_dialog_answer().value_or(nullptr);
        const char* names[] = {"open", "save", "folder"};
        test_hooks::log_dialog(Json{{"kind", names[static_cast<int>(kind)]},
                                    {"title", options.title},
                                    {"defaultName", options.default_name},
                                    {"filters", filters},
                                    {"answer", answer}});
        auto give = [state, kind, done = std::move(done)](const Json& chosen) {
            std::optional<std::string> path;
            if (chosen.is_string()) path = chosen.get<std::string>();
            remember_folder(*state, kind, path);
            done(std::move(path));
        };
        if (!test_hooks::hold_dialog_answer(answer, give)) give(answer);
        return;
    }
#endif
    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
    const char* default_title = "Open File";
    const char* accept = "_Open";
    if (kind == FileDialogKind::save) {
        action = GTK_FILE_CHOOSER_ACTION_SAVE;
        default_title = "Save File";
        accept = "_Save";
    } else if (kind == FileDialogKind::folder) {
        action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
        default_title = "Select Folder";
        accept = "_Select";
    }
    GtkFileChooserNative* native =
        gtk_file_chooser_native_new(options.title.empty() ? default_title : options.title.c_str(),
                                    state->window, action, accept, "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    for (const auto& filter : options.filters) {
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
        for (const auto& extension : filter.extensions) {
            gtk_file_filter_add_pattern(gtk_filter, ("*." + extension).c_str());
        }
        gtk_file_chooser_add_filter(chooser, gtk_filter);
    }
    gtk_file_chooser_set_current_folder(chooser, start.c_str());
    if (kind == FileDialogKind::save) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        if (!options.default_name.empty()) {
            gtk_file_chooser_set_current_name(chooser, options.default_name.c_str());
        }
    }
    track_dialog(state, native, [state, kind, native, done = std::move(done)](int response) {
        std::optional<std::string> path;
        if (response == GTK_RESPONSE_ACCEPT) {
            GCharPtr filename(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(native)));
            if (filename) path = filename.get();
        }
        remember_folder(*state, kind, path);
        gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(native));
        g_object_unref(native);
        done(std::move(path));
    });
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
    focus_chooser_of(state->window);
}

}  // namespace

GtkPlatform::GtkPlatform() : state_(std::make_shared<State>()) {}

GtkPlatform::~GtkPlatform() = default;

void GtkPlatform::attach(GtkWindow* window, GtkWidget* content) {
    state_->window = window;
    state_->content = content;
    // Ahead of the widget's own handler: while a dialog is open no tooltip is shown.
    g_signal_connect(content, "query-tooltip",
                     G_CALLBACK(+[](GtkWidget* widget, gint, gint, gboolean, GtkTooltip*,
                                    gpointer data) -> gboolean {
                         if (static_cast<State*>(data)->open_dialogs.empty()) return FALSE;
                         g_signal_stop_emission_by_name(widget, "query-tooltip");
                         return FALSE;
                     }),
                     state_.get());
}

void GtkPlatform::detach() {
    {
        std::lock_guard lock(state_->mutex);
        state_->detached = true;
        state_->changed.notify_all();
    }
    state_->window = nullptr;
    state_->content = nullptr;
    state_->dialogs_open_changed = nullptr;
    std::vector<std::uint64_t> open;
    for (const auto& [id, finish] : state_->open_dialogs) open.push_back(id);
    for (std::uint64_t id : open) finish_dialog(*state_, id, GTK_RESPONSE_DELETE_EVENT);
}

void GtkPlatform::on_dialogs_open(std::function<void(bool open)> changed) {
    state_->dialogs_open_changed = std::move(changed);
}

void GtkPlatform::confirm_async(const std::string& title, const std::string& message,
                                MessageLevel level, std::function<void(bool)> done) {
    if (is_detached(*state_)) {
        done(false);
        return;
    }
    show_message_box(state_, title, message, level, true, std::move(done));
}

void GtkPlatform::message_async(const std::string& title, const std::string& message,
                                std::function<void()> done) {
    if (is_detached(*state_)) {
        done();
        return;
    }
    show_message_box(state_, title, message, MessageLevel::info, false,
                     [done = std::move(done)](bool) { done(); });
}

void GtkPlatform::prompt_async(const std::string& title, const std::string& message,
                               const std::string& initial,
                               std::function<void(std::optional<std::string>)> done) {
    if (is_detached(*state_)) {
        done(std::nullopt);
        return;
    }
    show_prompt(state_, title, message, initial, std::move(done));
}

std::optional<std::string> GtkPlatform::set_window_title(const std::string& title) {
    using Result = std::optional<std::string>;
    return wait_on_main<Result>(state_, Result("the window is closed"),
                                [state = state_, title](std::function<void(Result)> done) {
                                    if (!state->window) {
                                        done(Result("the window is closed"));
                                        return;
                                    }
                                    gtk_window_set_title(state->window, title.c_str());
                                    done(std::nullopt);
                                });
}

bool GtkPlatform::confirm(const std::string& title, const std::string& message,
                          MessageLevel level) {
    return wait_on_main<bool>(state_, false, [state = state_, title, message, level](auto done) {
        show_message_box(state, title, message, level, true, std::move(done));
    });
}

void GtkPlatform::message(const std::string& title, const std::string& message,
                          MessageLevel level) {
    wait_on_main<bool>(state_, false, [state = state_, title, message, level](auto done) {
        show_message_box(state, title, message, level, false, std::move(done));
    });
}

std::optional<std::string> GtkPlatform::save_file(const FileDialogOptions& options) {
    using Result = std::optional<std::string>;
    const std::string start = start_folder(*state_);
    return wait_on_main<Result>(state_, std::nullopt, [state = state_, options, start](auto done) {
        show_file_dialog(state, FileDialogKind::save, options, start, std::move(done));
    });
}

std::optional<std::string> GtkPlatform::open_file(const FileDialogOptions& options) {
    using Result = std::optional<std::string>;
    const std::string start = start_folder(*state_);
    return wait_on_main<Result>(state_, std::nullopt, [state = state_, options, start](auto done) {
        show_file_dialog(state, FileDialogKind::open, options, start, std::move(done));
    });
}

std::optional<std::string> GtkPlatform::pick_folder(const FileDialogOptions& options) {
    using Result = std::optional<std::string>;
    const std::string start = start_folder(*state_);
    return wait_on_main<Result>(state_, std::nullopt, [state = state_, options, start](auto done) {
        show_file_dialog(state, FileDialogKind::folder, options, start, std::move(done));
    });
}

}  // namespace tovali::shell
