#include "shell/main_thread.h"

#include <glib.h>

#include <memory>
#include <utility>

namespace tovali::shell {

bool on_main_thread() {
    return g_main_context_is_owner(g_main_context_default());
}

void run_on_main(std::function<void()> task) {
    if (on_main_thread()) {
        task();
        return;
    }
    // An idle source, not g_main_context_invoke: that one would run the task right here
    // on a worker whenever the loop is not holding the context (before or after run).
    post_to_main(std::move(task));
}

void post_to_main(std::function<void()> task) {
    auto* heap = new std::function<void()>(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace tovali::shell
