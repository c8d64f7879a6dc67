// The client of the three AI providers' public HTTP APIs: one prompt as one user message,
// the whole reply read, and every outcome as an `AiResponse` (it never fails otherwise).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "json/json.h"

namespace tovali::modules::ai_client {

enum class AiProviderKind { OpenAI, Anthropic, Google };

// "OpenAI", "Anthropic", "Google AI".
const std::string& display_name(AiProviderKind kind);
// "gpt-4o-mini", "claude-sonnet-4-20250514", "gemini-2.5-flash".
const std::string& default_model(AiProviderKind kind);

struct AiResponse {
    bool success = false;
    std::optional<std::string> content;  // exactly when success
    std::optional<std::string> error;    // exactly when not success
    std::string model;                   // the model used on success, else empty
    std::string provider;                // the display name (or the id a command failed on)
    // When its key could not be read: the key store's failure code and the store's own
    // sentence, for the page to word in its language.
    std::optional<std::string> code;
    std::optional<std::string> store_error;

    static AiResponse ok(std::string content, std::string model, std::string provider);
    static AiResponse failure(std::string error, std::string provider);
};

// {"success","content","error","model","provider"}; absent texts as null; then "code" and
// "store_error" only when there is one.
Json to_json(const AiResponse& response);

// Where each provider's API lives: scheme, host and port, no path ("https://api.openai.com").
struct ProviderEndpoints {
    std::string openai = "https://api.openai.com";
    std::string anthropic = "https://api.anthropic.com";
    std::string google = "https://generativelanguage.googleapis.com";

    const std::string& of(AiProviderKind kind) const;
};

// Time and size limits of one exchange. The providers answer only once the whole answer is
// written, which can take minutes for a long one, so the overall limit is generous; the stall
// limit ends a reply whose body stops arriving.
struct HttpLimits {
    std::chrono::milliseconds connect{15'000};
    std::chrono::milliseconds total{300'000};
    std::chrono::milliseconds stall{60'000};
    std::size_t max_body_bytes = 16 * 1024 * 1024;
    int max_redirects = 10;
};

// The client's settings. The shipped program always uses the defaults; tests point it at a
// server of their own.
struct AiClient {
    ProviderEndpoints endpoints;
    HttpLimits limits;
};

// Sends `prompt` to the provider with `api_key`. `model` absent: the provider's default
// model (an empty text is sent as it is). `max_tokens` absent: null for OpenAI, 4096 for
// Anthropic; Google's request never carries one. Blocks until the exchange has ended.
AiResponse send_prompt(AiProviderKind kind, const std::string& api_key, const std::string& prompt,
                       const std::optional<std::string>& model,
                       std::optional<std::uint32_t> max_tokens);
AiResponse send_prompt(const AiClient& client, AiProviderKind kind, const std::string& api_key,
                       const std::string& prompt, const std::optional<std::string>& model,
                       std::optional<std::uint32_t> max_tokens);

}  // namespace tovali::modules::ai_client
