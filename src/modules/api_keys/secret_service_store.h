// The credential store on Linux: the freedesktop Secret Service (GNOME Keyring, KWallet)
// through libsecret. Every call has a deadline, so that a keyring that prompts or never
// answers ends in a failure text instead of holding the caller. A call that finds the
// service's connection gone (the keyring daemon restarted) reconnects and tries once more.
#pragma once

#include <chrono>

#include "modules/api_keys/credential_store.h"

namespace tovali::modules::api_keys {

class SecretServiceStore : public CredentialStore {
  public:
    explicit SecretServiceStore(std::chrono::milliseconds deadline = std::chrono::seconds(5))
        : deadline_(deadline) {}

    Lookup read(const std::string& account) override;
    std::optional<std::string> write(const std::string& account,
                                     const std::string& secret) override;
    Removal remove(const std::string& account) override;

  private:
    std::chrono::milliseconds deadline_;
};

}  // namespace tovali::modules::api_keys
