/*
 * Looks up, saves, deletes and lists provider API keys across two places: the caller's credential
 * store and the older key file. AiProvider::key_name() links them, being both the account in the
 * store and the map key in the file. Reads ask the store first and fall back to the file, while
 * saving and deleting change the file only after the store has succeeded. Store failures met while
 * listing, saving or deleting travel in the result structs, which to_json writes out.
 */
#include "modules/api_keys/api_keys.h"

#include <sys/stat.h>

#include <cstdio>

#include "modules/validation/lower_case.h"
#include "utf8.h"

namespace tovali::modules::api_keys {

std::string AiProvider::display_name() const {
    switch (kind) {
        case Kind::OpenAI:
            return "OpenAI";
        case Kind::Anthropic:
            return "Anthropic";
        case Kind::Google:
            return "Google AI";
        case Kind::Custom:
            break;
    }
    return custom_name;
}

std::string AiProvider::key_name() const {
    switch (kind) {
        case Kind::OpenAI:
            return "openai";
        case Kind::Anthropic:
            return "anthropic";
        case Kind::Google:
            return "google";
        case Kind::Custom:
            break;
    }
    // The prefix keeps a custom provider named "openai" apart from the built-in one, as
    // "custom_openai"; "My LLM" gives "custom_my_llm". Stored entries are found by this exact
    // string, so changing the rule would orphan them.
    std::string name = "custom_" + validation::to_lower(custom_name);
    for (char& c : name) {
        if (c == ' ') c = '_';
    }
    return name;
}

// These built-in names parse back through parse_provider. display_name() could not stand in for
// them, since "Google AI" would come back as a custom provider.
Json to_json(const AiProvider& provider) {
    switch (provider.kind) {
        case AiProvider::Kind::OpenAI:
            return "OpenAI";
        case AiProvider::Kind::Anthropic:
            return "Anthropic";
        case AiProvider::Kind::Google:
            return "Google";
        case AiProvider::Kind::Custom:
            break;
    }
    Json custom = Json::object();
    custom["Custom"] = provider.custom_name;
    return custom;
}

AiProvider parse_provider(const std::string& text) {
    std::string lower = validation::to_lower(text);
    if (lower == "openai") return {AiProvider::Kind::OpenAI, {}};
    if (lower == "anthropic") return {AiProvider::Kind::Anthropic, {}};
    if (lower == "google") return {AiProvider::Kind::Google, {}};
    return {AiProvider::Kind::Custom, std::move(lower)};
}

Json to_json(const ApiKeyEntry& entry) {
    Json json = json_record(entry.store_error ? 5 : 3);
    json["provider"] = to_json(entry.provider);
    json["is_set"] = entry.is_set;
    json["masked_key"] = entry.masked_key ? Json(*entry.masked_key) : Json(nullptr);
    if (entry.store_error) {
        json["store_error"] = entry.store_error->text;
        json["store_error_code"] = entry.store_error->code;
    }
    return json;
}

Json to_json(const ApiKeyResult& result) {
    Json json = json_record(result.store_error ? 4 : 2);
    json["success"] = result.success;
    json["message"] = result.message;
    if (result.store_error) {
        json["code"] = result.store_error->code;
        json["store_error"] = result.store_error->text;
    }
    return json;
}

std::string mask_api_key(std::string_view key) {
    // Character boundaries, so that a key outside ASCII is never cut inside a character.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < key.size();) {
        starts.push_back(i);
        std::size_t bad = 0;
        const std::size_t length = utf8_sequence_length(key, i, bad);
        // When no valid sequence starts at i, the index moves on by bad instead, so the malformed
        // bytes count as one character.
        i += length ? length : bad;
    }
    if (starts.size() <= 8) return std::string(starts.size(), '*');
    // The count is in characters but the offsets are bytes. Nine 2-byte characters start at 0, 2,
    // up to 16: the head ends at byte 8 and the tail starts at starts[5], byte 10, so one
    // character stays hidden.
    const std::size_t head_end = starts[4];
    const std::size_t tail_start = starts[starts.size() - 4];
    return std::string(key.substr(0, head_end)) + "..." + std::string(key.substr(tail_start));
}

std::optional<std::string> key_refusal(std::string_view key) {
    // The unsigned type matters: where char is signed, bytes from 0x80 up would be negative, fall
    // below 0x20 and get non-ASCII keys refused.
    for (unsigned char c : key) {
        if (c < 0x20 || c == 0x7F) {
            return "the key contains a line break or another control character";
        }
    }
    return std::nullopt;
}

namespace {

// The key of `provider`: from the credential store unless `ask_store` is false, else (or when
// the store fails, its text then in `store_error`) from the key file.
std::optional<std::string> find_key(CredentialStore& store, const AiProvider& provider,
                                    bool ask_store, std::optional<StoreFailure>* store_error) {
    const std::string name = provider.key_name();
    // 1. The credential store; a store that fails counts as holding nothing.
    if (ask_store) {
        CredentialStore::Lookup found = store.read(name);
        if (found.secret) return found.secret;
        // Also reached when the store answered but holds no entry; the file is then tried just the
        // same.
        if (store_error) *store_error = std::move(found.error);
    }
    // 2. The key file, for keys stored before the credential store was used.
    StoredKeys file = StoredKeys::load();
    auto it = file.keys.find(name);
    if (it == file.keys.end()) return std::nullopt;
    return decode_stored_key(it->second);
}

}  // namespace

std::optional<std::string> get_api_key(CredentialStore& store, const AiProvider& provider) {
    // The store's failure is dropped here, so nullopt means either that no key exists or that the
    // store failed and the file had none usable.
    return find_key(store, provider, true, nullptr);
}

ApiKeyResult save_api_key(CredentialStore& store, const AiProvider& provider,
                          const std::string& key) {
    const std::string name = provider.key_name();
    if (auto refusal = key_refusal(key)) return {false, *refusal};
    // 1. The credential store, replacing any entry there.
    if (auto error = store.write(name, key)) {
        return {false, "Failed to save API key: " + error->text, error};
    }
    // 2. The key file keeps no copy; its other members stay as they are.
    StoredKeys file = StoredKeys::load();
    // Erasing after the write means that a failed write leaves the older copy usable. If the save
    // below fails, the store already holds the new key, which find_key prefers. An unreadable file
    // loads as an empty map, so nothing is erased and it is not overwritten.
    if (file.keys.erase(name) > 0) {
        if (auto error = file.save()) return {false, "Failed to save API key: " + *error, {}};
    }
    return {true, provider.display_name() + " API key saved successfully"};
}

ApiKeyResult delete_api_key(CredentialStore& store, const AiProvider& provider) {
    const std::string name = provider.key_name();
    CredentialStore::Removal removal = store.remove(name);
    if (removal.error) {
        return {false, "Failed to delete API key: " + removal.error->text, removal.error};
    }
    StoredKeys file = StoredKeys::load();
    // Both places must lose the name: a copy left in the file would be found by find_key's
    // fallback, and the key would seem to come back.
    const bool in_file = file.keys.erase(name) > 0;
    if (in_file) {
        if (auto error = file.save()) return {false, "Failed to delete API key: " + *error, {}};
    }
    if (!removal.removed && !in_file) return {true, "No API key was set for this provider"};
    return {true, provider.display_name() + " API key deleted successfully"};
}

std::vector<KeyRead> read_api_keys(CredentialStore& store, const std::vector<AiProvider>& providers,
                                   bool ask_store) {
    std::vector<KeyRead> reads;
    std::optional<StoreFailure> store_error;
    for (const AiProvider& provider : providers) {
        // The first failure fills store_error, which turns the store off for the rest; find_key
        // then leaves the variable alone. If the store fails on OpenAI, Anthropic and Google are
        // read from the file and carry OpenAI's failure.
        std::optional<std::string> key =
            find_key(store, provider, ask_store && !store_error, &store_error);
        reads.push_back({std::move(key), store_error});
    }
    return reads;
}

std::vector<AiProvider> listed_providers() {
    return {{AiProvider::Kind::OpenAI, {}},
            {AiProvider::Kind::Anthropic, {}},
            {AiProvider::Kind::Google, {}}};
}

std::vector<ApiKeyEntry> list_api_keys(CredentialStore& store, std::vector<KeyRead>* reads) {
    const std::vector<AiProvider> providers = listed_providers();
    std::vector<KeyRead> read = read_api_keys(store, providers);
    std::vector<ApiKeyEntry> entries;
    for (std::size_t i = 0; i < providers.size(); ++i) {
        std::optional<std::string> masked;
        if (read[i].key) masked = mask_api_key(*read[i].key);
        entries.push_back(
            {providers[i], read[i].key.has_value(), std::move(masked), read[i].store_error});
    }
    if (reads) *reads = std::move(read);
    return entries;
}

}  // namespace tovali::modules::api_keys
