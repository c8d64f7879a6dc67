/*
 * Each command turns the provider text into a key-store provider and passes it on with the
 * credential store. Listing does more: it records under a number the keys it read when the keyring
 * failed, and puts that number in the failed rows so a later comparison can name them.
 */
#include "commands/api_key_commands.h"

#include <algorithm>

namespace tovali::commands {

namespace keys = modules::api_keys;

std::optional<std::string> get_api_key(AiServices& services, const std::string& provider) {
    return keys::get_api_key(*services.credentials, keys::parse_provider(provider));
}

bool has_api_key(AiServices& services, const std::string& provider) {
    // Costs a full key read, not a lighter lookup.
    return get_api_key(services, provider).has_value();
}

keys::ApiKeyResult save_api_key(AiServices& services, const std::string& provider,
                                const std::string& api_key) {
    return keys::save_api_key(*services.credentials, keys::parse_provider(provider), api_key);
}

Json list_api_keys(AiServices& services) {
    std::vector<keys::KeyRead> reads;
    const std::vector<keys::ApiKeyEntry> entries =
        keys::list_api_keys(*services.credentials, &reads);
    const bool failed =
        std::any_of(entries.begin(), entries.end(),
                    [](const keys::ApiKeyEntry& entry) { return entry.store_error.has_value(); });
    std::uint64_t number = 0;
    {
        KeptListing& kept = *services.listing;
        // Taken only after the keyring has been read, so a slow read never holds the lock. Number
        // and keys change together under it.
        std::lock_guard lock(kept.mutex);
        number = ++kept.listings;
        // A listing without failures also clears the slot: if listing 4 failed and 5 succeeds,
        // `kept` becomes empty and 4's keys are dropped.
        kept.kept = failed ? std::optional(number) : std::nullopt;
        kept.reads = failed ? std::move(reads) : std::vector<keys::KeyRead>{};
    }
    Json rows = Json::array();
    for (const keys::ApiKeyEntry& entry : entries) {
        Json row = keys::to_json(entry);
        // The listing a comparison names to be sent with these keys.
        if (entry.store_error) row["listing"] = number;
        rows.push_back(std::move(row));
    }
    return rows;
}

keys::ApiKeyResult delete_api_key(AiServices& services, const std::string& provider) {
    return keys::delete_api_key(*services.credentials, keys::parse_provider(provider));
}

}  // namespace tovali::commands
