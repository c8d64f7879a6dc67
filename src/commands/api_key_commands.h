// The five key commands. The provider argument is lower-cased; anything but the three ids
// names a custom provider. None fails: problems come back as a result or as "no key".
#pragma once

#include <optional>
#include <string>

#include "commands/ai_services.h"
#include "json/json.h"
#include "modules/api_keys/api_keys.h"

namespace tovali::commands {

std::optional<std::string> get_api_key(AiServices& services, const std::string& provider);
bool has_api_key(AiServices& services, const std::string& provider);
modules::api_keys::ApiKeyResult save_api_key(AiServices& services, const std::string& provider,
                                             const std::string& api_key);
// The three built-in providers' rows, keys masked. When the keyring failed, its rows name
// the listing ("listing"), whose keys are kept for a comparison sent with them.
Json list_api_keys(AiServices& services);
modules::api_keys::ApiKeyResult delete_api_key(AiServices& services, const std::string& provider);

}  // namespace tovali::commands
