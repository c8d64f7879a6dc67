// The credential store on Linux: the freedesktop Secret Service (GNOME Keyring, KWallet)
// through libsecret. A service that does not answer within the answer limit ends the call
// with a failure text instead of holding the caller; a password prompt of the keyring
// (unlocking it, or choosing the password of a new one) is waited for up to the prompt limit,
// and a dismissed prompt fails the call with its own text. A call that finds the service's
// connection gone (the keyring daemon restarted) reconnects and tries once more.
#pragma once

#include <chrono>

#include "modules/api_keys/credential_store.h"

namespace tovali::modules::api_keys {

class SecretServiceStore : public CredentialStore {
  public:
    explicit SecretServiceStore(std::chrono::milliseconds answer_limit = std::chrono::seconds(5),
                                std::chrono::milliseconds prompt_limit = std::chrono::minutes(10))
        : answer_limit_(answer_limit), prompt_limit_(prompt_limit) {}

    Lookup read(const std::string& account) override;
    std::optional<StoreFailure> write(const std::string& account,
                                      const std::string& secret) override;
    Removal remove(const std::string& account) override;

  private:
    std::chrono::milliseconds answer_limit_;
    std::chrono::milliseconds prompt_limit_;
};

}  // namespace tovali::modules::api_keys
