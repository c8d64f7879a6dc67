// The platform's credential store as the key store needs it: one secret per account under
// the service "tovali-xel". The Secret Service implements it on Linux; tests use a fake.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace tovali::modules::api_keys {

inline constexpr const char* kCredentialService = "tovali-xel";

class CredentialStore {
  public:
    virtual ~CredentialStore() = default;

    struct Lookup {
        std::optional<std::string> secret;  // the entry's secret, valid UTF-8
        std::optional<std::string> error;   // the store failed (or did not answer in time)
    };
    virtual Lookup read(const std::string& account) = 0;

    // Creates or replaces the entry; nullopt, or the store's error text.
    virtual std::optional<std::string> write(const std::string& account,
                                             const std::string& secret) = 0;

    struct Removal {
        bool removed = false;              // there was an entry
        std::optional<std::string> error;  // the store failed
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
    std::optional<std::string> write(const std::string& account,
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
    std::optional<std::string> fail_with;

  private:
    std::mutex mutex_;
};

}  // namespace tovali::modules::api_keys
