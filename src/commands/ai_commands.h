// The AI commands: send one prompt, compare providers, the provider catalogue, and the
// analysis of a text into word tokens.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/ai_services.h"
#include "json/command_args.h"
#include "json/json.h"
#include "modules/ai_client/ai_client.h"
#include "modules/ai_client/analysis.h"
#include "modules/api_keys/api_keys.h"

namespace tovali::commands {

// The provider ids of the page, lower-cased (full Unicode) and not trimmed: "openai",
// "anthropic", "google"; anything else is not recognised.
std::optional<modules::ai_client::AiProviderKind> parse_provider_kind(const std::string& provider);
// The key store's provider of the same name.
modules::api_keys::AiProvider key_provider(modules::ai_client::AiProviderKind kind);

modules::ai_client::AiResponse send_to_ai(AiServices& services, const std::string& provider,
                                          const std::string& prompt,
                                          const std::optional<std::string>& model);

struct AiCompareRequest {
    std::string provider;
    std::optional<std::string> model;
};

struct AiCompareResult {
    std::string provider;
    std::string model;
    bool success = false;
    std::optional<std::string> content;
    std::optional<std::string> error;
    std::uint64_t elapsed_ms = 0;
    // When the key could not be read: the key store's failure code and the store's own
    // sentence, for the page to word in its language.
    std::optional<std::string> code;
    std::optional<std::string> store_error;
};

struct AiCompareResponse {
    std::vector<AiCompareResult> results;
    std::string prompt;
    std::uint64_t total_elapsed_ms = 0;
};

Json to_json(const AiCompareResult& result);
Json to_json(const AiCompareResponse& response);

// The `requests` argument: each element an object {"provider", "model"?} or a pair
// [provider, model]. Fails the call through `args` with the reader's message.
std::vector<AiCompareRequest> compare_requests_argument(const CommandArgs& args, const char* key);

// Every request at once; the rows in request order, with their times. The keys are read
// once, before any request goes out: one password prompt of a locked keyring serves all.
// With `listing`, the number of a listing in which the keyring failed, the keys are that
// listing's, as the page showed them, and the keyring is not asked at all, which would show
// its password prompt a second time; when a newer listing has replaced it, the keys come from
// the key file alone.
AiCompareResponse send_to_multiple_ai(AiServices& services, const std::string& prompt,
                                      const std::vector<AiCompareRequest>& requests,
                                      std::optional<std::uint64_t> listing = std::nullopt);

// The fixed catalogue: three providers with their models and default model.
Json get_ai_providers();

// The instruction sent around a text to analyse: Japanese for `locale` "ja", else English.
std::string generate_analysis_prompt(const std::string& text, const std::string& locale);

struct ParsedTokens {
    std::optional<std::vector<modules::ai_client::MorphemeToken>> tokens;
    std::string error;  // when no tokens
};
// The JSON array of tokens in a provider's answer.
ParsedTokens parse_tokens_from_response(const std::string& answer);

modules::ai_client::AnalysisResponse analyze_text_with_ai(AiServices& services,
                                                          const std::string& provider,
                                                          const std::string& text,
                                                          const std::string& locale);

}  // namespace tovali::commands
