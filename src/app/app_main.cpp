// The program's entry: the identity and state of this running copy, the command
// dispatcher, the application context, then the window and its event loop for the rest of
// the run. No command-line options and no environment variables of its own.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <utility>

#include "appconfig/app_context.h"
#include "commands/app_state.h"
#include "io/file_io.h"
#include "main/dispatcher.h"
#include "main/growing_pool.h"
#include "main/worker_pool.h"
#include "shell/gtk_platform.h"
#include "shell/shell.h"
#ifdef TOVALI_TEST_HOOKS
#include "shell/test_hooks.h"
#endif

namespace {

// Start-up has no recovery: a failure ends the process with the status of a panic.
constexpr int kFatalStatus = 101;
constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

struct ContextJob {
    std::optional<tovali::appconfig::AppContext> context;
};

void* build_context(void* data) {
    auto* job = static_cast<ContextJob*>(data);
    try {
        job->context = tovali::appconfig::build_app_context();
    } catch (const std::exception&) {
        // Reported by the main thread, which sees the context missing.
    }
    return nullptr;
}

// Builds the application context on a thread of its own with an 8 MiB stack and waits
// for it. Ends the process when the thread cannot start or the build fails.
tovali::appconfig::AppContext build_context_on_thread() {
    ContextJob job;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kContextStackSize);
    pthread_t thread;
    const int error = pthread_create(&thread, &attributes, build_context, &job);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(error));
        std::exit(kFatalStatus);
    }
    pthread_setname_np(thread, "app_context");
    pthread_join(thread, nullptr);
    if (!job.context) {
        std::fprintf(stderr, "the generated application context panicked during creation\n");
        std::exit(kFatalStatus);
    }
    return std::move(*job.context);
}

}  // namespace

int main() {
    using namespace tovali;

    // Instance identifier, machine name, idle LAN members and their empty slots.
    commands::AppState state = commands::make_app_state();
    // The dialog service exists before anything can ask for a dialog.
    shell::GtkPlatform platform;
    WorkerPool workers(default_worker_count());
    WorkerPool blocking_workers(kBlockingWorkerCount);
    GrowingPool file_workers(kKeptFileWorkerCount, kMaxFileTasks);
    DispatchContext dispatch{&state, &platform, &workers};
    dispatch.blocking = &blocking_workers;
    dispatch.files = &file_workers;
#ifdef TOVALI_TEST_HOOKS
    dispatch.ai = shell::test_hooks::ai_services();
    commands::set_file_call_hook(shell::test_hooks::hold_file_call);
#endif

    const appconfig::AppContext context = build_context_on_thread();

    if (auto error = shell::run_application(context, dispatch, platform)) {
        std::fprintf(stderr, "error while running the application: %s\n", error->c_str());
        std::exit(kFatalStatus);
    }

    // The loop has ended with the window: the process ends now, without waiting for
    // background work (a provider request, a LAN transfer) that nobody will see.
    std::fflush(nullptr);
    std::_Exit(EXIT_SUCCESS);
}
