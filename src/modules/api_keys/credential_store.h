// The platform's credential store as the key store needs it: one secret per account under
// the service "tovali-xel". The Secret Service implements it on Linux; tests use a fake.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace tovali::modules::api_keys {

inline constexpr const char* kCredentialService = "tovali-xel";

// Why the store failed: a code that callers (the page) can translate, and the store's own
// sentence for logs and `tovali-host`.
struct StoreFailure {
    std::string code;
    std::string text;
    bool operator==(const StoreFailure&) const = default;
};

// The codes of StoreFailure.
namespace failure_code {
inline constexpr char kKeyringLocked[] = "keyring_locked";  // locked, or its prompt dismissed
inline constexpr char kKeyringNotCreated[] = "keyring_not_created";  // new-keyring prompt dismissed
inline constexpr char kPromptTimedOut[] = "prompt_timed_out";
inline constexpr char kServiceStopped[] = "keyring_stopped";  // gone while its prompt showed
inline constexpr char kNoAnswer[] = "no_answer";              // no answer within the limit
inline constexpr char kNoService[] = "no_service";            // no Secret Service to talk to
inline constexpr char kStoreFailed[] = "store_failed";        // anything else: see the text
}  // namespace failure_code

class CredentialStore {
  public:
    virtual ~CredentialStore() = default;

    struct Lookup {
        std::optional<std::string> secret;  // the entry's secret, valid UTF-8
        std::optional<StoreFailure> error;  // the store failed (or did not answer in time)
    };
    virtual Lookup read(const std::string& account) = 0;

    // Creates or replaces the entry; nullopt, or why not.
    virtual std::optional<StoreFailure> write(const std::string& account,
                                              const std::string& secret) = 0;

    struct Removal {
        bool removed = false;               // there was an entry
        std::optional<StoreFailure> error;  // the store failed
    };
    virtual Removal remove(const std::string& account) = 0;
};

// A store held in memory: the tests' fake, and the test build's keyring, so that no test
// ever touches the keyring of the person running it. `fail_with` makes every call fail.
class MemoryCredentialStore : public CredentialStore {
  public:
    Lookup read(const std::string& account) override {
        std::lock_guard lock(mutex_);
        if (fail_with) return {std::nullopt, fail_with};
        auto it = entries.find(account);
        if (it == entries.end()) return {};
        return {it->second, std::nullopt};
    }
    std::optional<StoreFailure> write(const std::string& account,
                                      const std::string& secret) override {
        std::lock_guard lock(mutex_);
        if (fail_with) return fail_with;
        entries[account] = secret;
        return std::nullopt;
    }
    Removal remove(const std::string& account) override {
        std::lock_guard lock(mutex_);
        if (fail_with) return {false, fail_with};
        return {entries.erase(account) > 0, std::nullopt};
    }

    std::map<std::string, std::string> entries;
    std::optional<StoreFailure> fail_with;

  private:
    std::mutex mutex_;
};

}  // namespace tovali::modules::api_keys
