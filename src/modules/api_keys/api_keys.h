// The API-key store: one key per provider in the platform's credential store (service
// "tovali-xel", the key name as account), with the older key file `api_keys.dat` read for
// names the store lacks. New keys never go to the file; saving or deleting removes the name
// from it. Nothing is held in memory: every call reads the store and the file anew.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "modules/api_keys/credential_store.h"

namespace tovali::modules::api_keys {

// The provider a key belongs to. `Custom` keys can be stored but are never listed.
struct AiProvider {
    enum class Kind { OpenAI, Anthropic, Google, Custom };
    Kind kind = Kind::OpenAI;
    std::string custom_name;  // Custom only

    // "OpenAI", "Anthropic", "Google AI", or the custom name itself.
    std::string display_name() const;
    // "openai", "anthropic", "google", or "custom_" + the name lower-cased with spaces as "_".
    std::string key_name() const;
};

// "OpenAI", "Anthropic", "Google", or {"Custom": name}.
Json to_json(const AiProvider& provider);

// The `provider` argument of the key commands: lower-cased, not trimmed; "openai",
// "anthropic" and "google" select the three providers, anything else a custom one.
AiProvider parse_provider(const std::string& text);

struct ApiKeyEntry {
    AiProvider provider;
    bool is_set = false;
    std::optional<std::string> masked_key;
    // Why the credential store could not be read for this entry (its key, if any, came from
    // the key file).
    std::optional<StoreFailure> store_error;
};
// "provider", "is_set", "masked_key" (null when absent), and "store_error" (the text) with
// "store_error_code" only when there is one.
Json to_json(const ApiKeyEntry& entry);

struct ApiKeyResult {
    bool success = false;
    std::string message;
    // A failure of the credential store: its code and its own sentence (StoreFailure), for
    // the page to word in its language.
    std::optional<StoreFailure> store_error;
};
// "success", "message", and "code" and "store_error" (the store's sentence) only when the
// store failed.
Json to_json(const ApiKeyResult& result);

// The key file's content: key name -> encoded value.
struct StoredKeys {
    std::map<std::string, std::string> keys;

    // The file's map; empty when it is missing or cannot be read (a line on standard error
    // says why, never with a key in it).
    static StoredKeys load();
    // Writes the file atomically with mode 0600; nullopt, or the failure text.
    std::optional<std::string> save() const;
};

// `api_keys.dat` in the folder "tovali-xel" of the user's data directory ($XDG_DATA_HOME,
// else ~/.local/share), which is created when missing. nullopt with `error` set when the
// path cannot be formed.
std::optional<std::filesystem::path> get_keys_file_path(std::string* error);

// The file's form of a key: its UTF-8 bytes XOR-ed with the built-in 64-byte XOR_KEY, in
// standard base64 with padding.
std::string encode_stored_key(std::string_view key);
// The key back, or nullopt when the value is not base64 of the alphabet or not UTF-8.
std::optional<std::string> decode_stored_key(std::string_view value);

// Up to 8 characters: as many "*"; longer: the first 4, "...", the last 4.
std::string mask_api_key(std::string_view key);

// nullopt when `key` can be stored; else why not. A control character (a line break,
// say) could start a header of its own in the request that carries the key.
std::optional<std::string> key_refusal(std::string_view key);

std::optional<std::string> get_api_key(CredentialStore& store, const AiProvider& provider);

// One key as read for a listing or a comparison: the key, if any, and why the credential store
// could not be read (the key, if any, then came from the key file).
struct KeyRead {
    std::optional<std::string> key;
    std::optional<StoreFailure> store_error;
};
// The keys of `providers`, in their order. Once the store fails, the later keys are read from
// the key file alone and carry the same failure: a locked keyring whose password prompt the
// user dismissed is asked once, not once a key. With `ask_store` false every key is read from
// the key file alone, as after such a failure.
std::vector<KeyRead> read_api_keys(CredentialStore& store, const std::vector<AiProvider>& providers,
                                   bool ask_store = true);
ApiKeyResult save_api_key(CredentialStore& store, const AiProvider& provider,
                          const std::string& key);
ApiKeyResult delete_api_key(CredentialStore& store, const AiProvider& provider);
// OpenAI, Anthropic, Google, in this order. Once the store fails, the later entries are
// read from the key file alone and carry the same `store_error`. `reads`, when given, gets
// the keys as read, in the same order.
std::vector<ApiKeyEntry> list_api_keys(CredentialStore& store,
                                       std::vector<KeyRead>* reads = nullptr);
// The providers of a listing, in its order.
std::vector<AiProvider> listed_providers();

}  // namespace tovali::modules::api_keys
