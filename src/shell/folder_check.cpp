#include "shell/folder_check.h"

#include <sys/stat.h>

#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "io/file_io.h"

namespace tovali::shell {

namespace {

struct Check {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;    // guarded by `mutex`
    bool folder = false;  // guarded by `mutex`
};

std::mutex running_mutex;
// The checks that have not answered yet, by path; guarded by `running_mutex`.
std::map<std::string, std::shared_ptr<Check>> running;

void run_check(const std::string& path, const std::shared_ptr<Check>& check) {
    commands::before_file_call("folder", path);
    struct stat info;
    const bool folder = ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    {
        std::lock_guard lock(running_mutex);
        running.erase(path);
    }
    std::lock_guard lock(check->mutex);
    check->done = true;
    check->folder = folder;
    check->answered.notify_all();
}

// The running check of `path`, or a new one started; null when no thread can be started.
std::shared_ptr<Check> check_of(const std::string& path) {
    std::lock_guard lock(running_mutex);
    if (auto it = running.find(path); it != running.end()) return it->second;
    auto check = std::make_shared<Check>();
    try {
        std::thread([path, check] { run_check(path, check); }).detach();
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "cannot check the folder %s: %s\n", path.c_str(), e.what());
        return nullptr;
    }
    running.emplace(path, check);
    return check;
}

}  // namespace

bool is_folder_within(const std::string& path, std::chrono::milliseconds wait) {
    const std::shared_ptr<Check> check = check_of(path);
    if (!check) return false;
    std::unique_lock lock(check->mutex);
    check->answered.wait_for(lock, wait, [&] { return check->done; });
    return check->done && check->folder;
}

}  // namespace tovali::shell
