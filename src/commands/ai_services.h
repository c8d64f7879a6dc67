// What the AI and key commands talk to: the credential store and the provider client.
#pragma once

#include "modules/ai_client/ai_client.h"
#include "modules/api_keys/credential_store.h"

namespace tovali::commands {

struct AiServices {
    modules::api_keys::CredentialStore* credentials = nullptr;
    modules::ai_client::AiClient client;
};

// The shipped program's: the Secret Service and the providers' public endpoints.
AiServices& default_ai_services();

}  // namespace tovali::commands
