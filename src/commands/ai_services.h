// What the AI and key commands talk to: the credential store and the provider client.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "modules/ai_client/ai_client.h"
#include "modules/api_keys/api_keys.h"
#include "modules/api_keys/credential_store.h"

namespace tovali::commands {

// The keys of the latest key listing in which the keyring failed, kept for the one
// comparison that the page starts with them: a key that the keyring gave before it failed
// could not be read again without a second password prompt. That comparison takes them (and
// nothing keeps them after it); the next listing drops them.
struct KeptListing {
    std::mutex mutex;
    std::uint64_t listings = 0;         // listings made so far: the number of the latest
    std::optional<std::uint64_t> kept;  // the number of the listing kept, if any
    std::vector<modules::api_keys::KeyRead> reads;  // its keys, in the listing's order
};

struct AiServices {
    modules::api_keys::CredentialStore* credentials = nullptr;
    modules::ai_client::AiClient client;
    std::shared_ptr<KeptListing> listing = std::make_shared<KeptListing>();
};

// The shipped program's: the Secret Service and the providers' public endpoints.
AiServices& default_ai_services();

}  // namespace tovali::commands
