#include "shell/test_hooks.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "commands/ai_services.h"
#include "shell/main_thread.h"

namespace tovali::shell::test_hooks {

namespace {

const char* env(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

void append_line(const char* path, const std::string& line) {
    if (!path) return;
    std::ofstream out(path, std::ios::app);
    out << line << '\n';
}

// The first line of the file at `path`; nullopt when it is empty or cannot be read.
std::optional<std::string> first_line(const char* path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line) || line.empty()) return std::nullopt;
    return line;
}

// Waits, on the calling thread, until the file at `path` is gone: a test holds a call so.
void wait_while_exists(const std::string& path) {
    std::error_code ignored;
    while (std::filesystem::exists(path, ignored))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace

bool dialogs_scripted() {
    return env("TOVALI_TEST_DIALOGS") != nullptr;
}

std::optional<Json> take_dialog_answer() {
    const char* path = env("TOVALI_TEST_DIALOGS");
    if (!path) return std::nullopt;
    std::ifstream in(path);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    std::optional<Json> queue = parse_json(text);
    if (!queue || !queue->is_array() || queue->empty()) return std::nullopt;
    Json answer = queue->front();
    queue->erase(queue->begin());
    // Replace the file whole so the test never reads a half-written queue.
    const std::string temporary = std::string(path) + ".tmp";
    std::ofstream(temporary) << to_json_compact(*queue);
    std::error_code ignored;
    std::filesystem::rename(temporary, path, ignored);
    return answer;
}

void log_dialog(const Json& entry) {
    append_line(env("TOVALI_TEST_DIALOG_LOG"), to_json_compact(entry));
}

void log_event(std::string_view event) {
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    append_line(env("TOVALI_TEST_EVENTS"), std::to_string(now.count()) + " " + std::string(event));
}

std::optional<std::string> menu_request() {
    const char* path = env("TOVALI_TEST_MENU");
    if (!path) return std::nullopt;
    return first_line(path);
}

namespace {

// The lines of the file at `path`; none when it cannot be read.
std::vector<std::string> lines_of(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

// Whether the list in the file at `list` holds `path`: it names it, or a folder above it.
bool listed(const std::string& list, const std::string& path) {
    for (const std::string& line : lines_of(list)) {
        if (path == line) return true;
        const std::string folder = line.ends_with('/') ? line : line + '/';
        if (path.starts_with(folder)) return true;
    }
    return false;
}

}  // namespace

void hold_file_call(std::string_view operation, const std::string& path) {
    const char* hold = env("TOVALI_TEST_FILE_HOLD");
    if (!hold || !listed(hold, path)) return;
    const std::string what = std::string(operation) + " " + path;
    log_event("file-held " + what);
    while (listed(hold, path)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    log_event("file-released " + what);
}

bool hold_dialog_answer(const Json& answer, std::function<void(Json)> give) {
    const char* hold = env("TOVALI_TEST_DIALOG_HOLD");
    if (!hold || !answer.is_object() || !answer.contains("held")) return false;
    log_event("dialog-held");
    std::thread([hold = std::string(hold), later = answer["held"],
                 give = std::move(give)]() mutable {
        wait_while_exists(hold);
        log_event("dialog-released");
        run_on_main([later = std::move(later), give = std::move(give)] { give(later); });
    }).detach();
    return true;
}

namespace {

// The test build's keyring: in memory, and held, as a keyring that shows its password prompt
// holds its caller, while the file named by TOVALI_TEST_KEYRING_HOLD exists; a file with a
// line in it holds only the calls for that account (the keyring locked, say, after it gave
// the keys before it).
class HeldKeyring : public modules::api_keys::MemoryCredentialStore {
  public:
    Lookup read(const std::string& account) override {
        return in_turn(account, [&]() -> Lookup {
            if (auto failure = locked()) return {std::nullopt, failure};
            return MemoryCredentialStore::read(account);
        });
    }
    std::optional<modules::api_keys::StoreFailure> write(const std::string& account,
                                                         const std::string& secret) override {
        return in_turn(account, [&]() -> std::optional<modules::api_keys::StoreFailure> {
            if (auto failure = locked()) return failure;
            return MemoryCredentialStore::write(account, secret);
        });
    }
    Removal remove(const std::string& account) override {
        return in_turn(account, [&]() -> Removal {
            if (auto failure = locked()) return {false, failure};
            return MemoryCredentialStore::remove(account);
        });
    }

  private:
    // Calls are answered one at a time in the order they came, as the real store answers
    // them: a listing sent while a save is held reads what the save wrote.
    template <typename Call>
    std::invoke_result_t<Call> in_turn(const std::string& account, Call call) {
        std::unique_lock lock(mutex_);
        const unsigned long ticket = next_ticket_++;
        lock.unlock();
        wait_while_held(account);
        lock.lock();
        turn_.wait(lock, [&] { return serving_ == ticket; });
        struct Next {
            HeldKeyring& keyring;
            ~Next() {
                ++keyring.serving_;
                keyring.turn_.notify_all();
            }
        } next{*this};
        return call();
    }

    std::mutex mutex_;
    std::condition_variable turn_;
    unsigned long next_ticket_ = 0;
    unsigned long serving_ = 0;

    // A keyring whose password prompt the user dismissed, while the file named by
    // TOVALI_TEST_KEYRING_LOCKED exists; a file with a line in it fails every call with that
    // line as the service's own sentence, a failure that has no code of its own.
    static std::optional<modules::api_keys::StoreFailure> locked() {
        const char* path = env("TOVALI_TEST_KEYRING_LOCKED");
        std::error_code ignored;
        if (!path || !std::filesystem::exists(path, ignored)) return std::nullopt;
        if (std::optional<std::string> sentence = first_line(path))
            return modules::api_keys::StoreFailure{modules::api_keys::failure_code::kStoreFailed,
                                                   *sentence};
        return modules::api_keys::StoreFailure{
            modules::api_keys::failure_code::kKeyringLocked,
            "the keyring was not unlocked: the password prompt was dismissed"};
    }

    static void wait_while_held(const std::string& account) {
        const char* hold = env("TOVALI_TEST_KEYRING_HOLD");
        std::error_code ignored;
        if (!hold || !std::filesystem::exists(hold, ignored)) return;
        if (std::optional<std::string> only = first_line(hold); only && *only != account) return;
        log_event("keyring-held");
        wait_while_exists(hold);
        log_event("keyring-released");
    }
};

}  // namespace

commands::AiServices* ai_services() {
    static HeldKeyring keyring;
    static commands::AiServices services = [] {
        // A test that starts a keyring of its own on a bus of its own uses the real store.
        commands::AiServices made{&keyring, {}};
        if (env("TOVALI_TEST_SECRET_SERVICE"))
            made.credentials = commands::default_ai_services().credentials;
        if (const char* base = env("TOVALI_TEST_AI_BASE_URL"))
            made.client.endpoints = {base, base, base};
        return made;
    }();
    return &services;
}

}  // namespace tovali::shell::test_hooks
