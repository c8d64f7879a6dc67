#include "commands/api_key_commands.h"

namespace tovali::commands {

namespace keys = modules::api_keys;

std::optional<std::string> get_api_key(AiServices& services, const std::string& provider) {
    return keys::get_api_key(*services.credentials, keys::parse_provider(provider));
}

bool has_api_key(AiServices& services, const std::string& provider) {
    return get_api_key(services, provider).has_value();
}

keys::ApiKeyResult save_api_key(AiServices& services, const std::string& provider,
                                const std::string& api_key) {
    return keys::save_api_key(*services.credentials, keys::parse_provider(provider), api_key);
}

Json list_api_keys(AiServices& services) {
    Json rows = Json::array();
    for (const keys::ApiKeyEntry& entry : keys::list_api_keys(*services.credentials)) {
        rows.push_back(keys::to_json(entry));
    }
    return rows;
}

keys::ApiKeyResult delete_api_key(AiServices& services, const std::string& provider) {
    return keys::delete_api_key(*services.credentials, keys::parse_provider(provider));
}

}  // namespace tovali::commands
