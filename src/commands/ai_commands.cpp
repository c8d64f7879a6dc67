#include "commands/ai_commands.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include "json/json_reader.h"
#include "json/json_shape.h"
#include "modules/validation/lower_case.h"
#include "whitespace.h"

namespace tovali::commands {

namespace {

using modules::ai_client::AiProviderKind;
using modules::ai_client::AiResponse;
using modules::ai_client::AnalysisResponse;
using modules::ai_client::MorphemeToken;
using Clock = std::chrono::steady_clock;

// Answers of every send carry at most this many tokens; the analysis asks for fewer.
constexpr std::uint32_t kSendMaxTokens = 4096;
constexpr std::uint32_t kAnalysisMaxTokens = 2048;

// Requests of one comparison running at once; the page sends at most one per provider.
constexpr std::size_t kMaxParallelRequests = 8;

std::uint64_t milliseconds_since(Clock::time_point start) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

modules::api_keys::CredentialStore& credentials(AiServices& services) {
    return *services.credentials;
}

// Why a provider has no key to send with: the store's failure when it could not be read.
std::string keyring_failure_text(const modules::api_keys::StoreFailure& failure) {
    return "Could not read the keyring: " + failure.text;
}

// The keys of the recognised providers among `requests`, each provider's read once, in the
// order they first appear; from the key file alone unless `ask_store`.
std::map<AiProviderKind, modules::api_keys::KeyRead> read_compare_keys(
    AiServices& services, const std::vector<AiCompareRequest>& requests, bool ask_store) {
    std::vector<AiProviderKind> kinds;
    for (const AiCompareRequest& request : requests) {
        std::optional<AiProviderKind> kind = parse_provider_kind(request.provider);
        if (kind && std::find(kinds.begin(), kinds.end(), *kind) == kinds.end())
            kinds.push_back(*kind);
    }
    std::vector<modules::api_keys::AiProvider> providers;
    for (AiProviderKind kind : kinds) providers.push_back(key_provider(kind));
    std::vector<modules::api_keys::KeyRead> reads;
    try {
        reads = modules::api_keys::read_api_keys(credentials(services), providers, ask_store);
    } catch (const std::exception&) {
        // A store that breaks down: each task reads its own key, so only its rows fail.
        return {};
    }
    std::map<AiProviderKind, modules::api_keys::KeyRead> keys;
    for (std::size_t i = 0; i < kinds.size(); ++i) keys[kinds[i]] = std::move(reads[i]);
    return keys;
}

// The keys of the requested providers as listing `number` read them, taken from what the
// listing kept; from the key file alone when a newer listing has replaced it.
std::map<AiProviderKind, modules::api_keys::KeyRead> listed_compare_keys(
    AiServices& services, const std::vector<AiCompareRequest>& requests, std::uint64_t number) {
    std::vector<modules::api_keys::KeyRead> reads;
    {
        KeptListing& kept = *services.listing;
        std::lock_guard lock(kept.mutex);
        if (kept.kept != number) return read_compare_keys(services, requests, false);
        reads = std::move(kept.reads);
        kept.reads.clear();
        kept.kept.reset();
    }
    const std::vector<modules::api_keys::AiProvider> listed = modules::api_keys::listed_providers();
    std::map<AiProviderKind, modules::api_keys::KeyRead> keys;
    for (const AiCompareRequest& request : requests) {
        std::optional<AiProviderKind> kind = parse_provider_kind(request.provider);
        if (!kind) continue;
        const std::string name = key_provider(*kind).key_name();
        for (std::size_t i = 0; i < listed.size() && i < reads.size(); ++i) {
            if (listed[i].key_name() == name) keys[*kind] = reads[i];
        }
    }
    return keys;
}

// One row of a comparison, timed from when its task starts running, with the keys read for
// the whole comparison.
AiCompareResult compare_one(AiServices& services, const AiCompareRequest& request,
                            const std::map<AiProviderKind, modules::api_keys::KeyRead>& keys,
                            const std::string& prompt) {
    const auto start = Clock::now();
    AiCompareResult row;
    std::optional<AiProviderKind> kind = parse_provider_kind(request.provider);
    if (!kind) {
        row.provider = request.provider;
        row.error = "Unknown provider";
        row.elapsed_ms = milliseconds_since(start);
        return row;
    }
    row.provider = modules::ai_client::display_name(*kind);
    auto found = keys.find(*kind);
    const modules::api_keys::KeyRead read =
        found != keys.end()
            ? found->second
            : modules::api_keys::KeyRead{
                  modules::api_keys::get_api_key(credentials(services), key_provider(*kind)),
                  std::nullopt};
    const std::optional<std::string>& key = read.key;
    if (!key) {
        if (read.store_error) {
            row.error = keyring_failure_text(*read.store_error);
            row.code = read.store_error->code;
            row.store_error = read.store_error->text;
        } else {
            row.error = "No API key set for " + row.provider;
        }
        row.elapsed_ms = milliseconds_since(start);
        return row;
    }
    row.model = request.model.value_or(modules::ai_client::default_model(*kind));
    AiResponse response = modules::ai_client::send_prompt(services.client, *kind, *key, prompt,
                                                          row.model, kSendMaxTokens);
    row.success = response.success;
    row.content = std::move(response.content);
    row.error = std::move(response.error);
    row.elapsed_ms = milliseconds_since(start);
    return row;
}

std::string read_string_member(const CommandArgs& args, const char* key, const Json& value) {
    if (!value.is_string()) args.fail(key, invalid_type_text(value, "a string"));
    return value.get<std::string>();
}

std::optional<std::string> read_model_member(const CommandArgs& args, const char* key,
                                             const Json& value) {
    if (value.is_null()) return std::nullopt;
    return read_string_member(args, key, value);
}

const std::string kCompareRequestRecord = "struct AiCompareRequest";

AiCompareRequest read_compare_request(const CommandArgs& args, const char* key,
                                      const Json& element) {
    if (element.is_array()) {
        if (element.size() != 2) {
            args.fail(key, "invalid length " + std::to_string(element.size()) + ", expected " +
                               kCompareRequestRecord + " with 2 elements");
        }
        return {read_string_member(args, key, element[0]),
                read_model_member(args, key, element[1])};
    }
    if (!element.is_object()) args.fail(key, invalid_type_text(element, kCompareRequestRecord));
    auto provider = element.find("provider");
    if (provider == element.end()) args.fail(key, "missing field `provider`");
    AiCompareRequest request{read_string_member(args, key, *provider), std::nullopt};
    if (auto model = element.find("model"); model != element.end()) {
        request.model = read_model_member(args, key, *model);
    }
    return request;
}

// ---- Text analysis --------------------------------------------------------------------

constexpr const char* kEnglishAnalysisTemplate =
    "Analyze this text and return JSON only.\n"
    "Assign types:\n"
    "- noun: nouns, proper nouns\n"
    "- article: articles (a, an, the)\n"
    "- verb: verbs\n"
    "- other: other\n"
    "\n"
    "Format (JSON only, no explanation):\n"
    "[{\"text\": \"word\", \"type\": \"noun\"}, ...]\n"
    "\n"
    "Text: \"";

constexpr const char* kJapaneseAnalysisTemplate =
    "以下のテキストを形態素解析し、JSONのみで返してください。\n"
    "各トークンには以下のtypeを付与:\n"
    "- noun: 名詞、固有名詞\n"
    "- particle: 助詞 (が、を、に、で、と、へ、の、も、は、か、から、まで、より)\n"
    "- verb: 動詞、動詞句\n"
    "- other: その他\n"
    "\n"
    "出力形式 (JSONのみ、説明不要):\n"
    "[{\"text\": \"単語\", \"type\": \"noun\"}, ...]\n"
    "\n"
    "テキスト: \"";

constexpr JsonField kTokenFields[] = {{"text", &kJsonStringShape}, {"type", &kJsonStringShape}};
constexpr JsonShape kTokenShape{JsonShape::Kind::record, nullptr, "struct MorphemeToken",
                                kTokenFields};
constexpr JsonShape kTokenListShape{JsonShape::Kind::list, &kTokenShape};

}  // namespace

std::optional<AiProviderKind> parse_provider_kind(const std::string& provider) {
    const std::string lower = modules::validation::to_lower(provider);
    if (lower == "openai") return AiProviderKind::OpenAI;
    if (lower == "anthropic") return AiProviderKind::Anthropic;
    if (lower == "google") return AiProviderKind::Google;
    return std::nullopt;
}

modules::api_keys::AiProvider key_provider(AiProviderKind kind) {
    using Kind = modules::api_keys::AiProvider::Kind;
    switch (kind) {
        case AiProviderKind::OpenAI:
            return {Kind::OpenAI, {}};
        case AiProviderKind::Anthropic:
            return {Kind::Anthropic, {}};
        case AiProviderKind::Google:
            break;
    }
    return {Kind::Google, {}};
}

AiResponse send_to_ai(AiServices& services, const std::string& provider, const std::string& prompt,
                      const std::optional<std::string>& model) {
    // 1. The provider id.
    std::optional<AiProviderKind> kind = parse_provider_kind(provider);
    if (!kind) return AiResponse::failure("Unknown provider: " + provider, provider);
    const std::string& name = modules::ai_client::display_name(*kind);
    // 2. Its key, read anew on every send. A keyring that could not be read is said so.
    modules::api_keys::KeyRead read = std::move(
        modules::api_keys::read_api_keys(credentials(services), {key_provider(*kind)})[0]);
    const std::optional<std::string>& key = read.key;
    if (!key && read.store_error) {
        AiResponse failed = AiResponse::failure(keyring_failure_text(*read.store_error), name);
        failed.code = read.store_error->code;
        failed.store_error = read.store_error->text;
        return failed;
    }
    if (!key) {
        return AiResponse::failure(
            "No API key set for " + name + ". Please configure it in Settings.", name);
    }
    // 3. The call; its answer unchanged.
    return modules::ai_client::send_prompt(services.client, *kind, *key, prompt, model,
                                           kSendMaxTokens);
}

Json to_json(const AiCompareResult& result) {
    Json json = json_record(8);
    json["provider"] = result.provider;
    json["model"] = result.model;
    json["success"] = result.success;
    json["content"] = result.content ? Json(*result.content) : Json(nullptr);
    json["error"] = result.error ? Json(*result.error) : Json(nullptr);
    json["elapsedMs"] = result.elapsed_ms;
    if (result.code) json["code"] = *result.code;
    if (result.store_error) json["store_error"] = *result.store_error;
    return json;
}

Json to_json(const AiCompareResponse& response) {
    Json results = Json::array();
    for (const AiCompareResult& row : response.results) results.push_back(to_json(row));
    Json json = json_record(3);
    json["results"] = std::move(results);
    json["prompt"] = response.prompt;
    json["totalElapsedMs"] = response.total_elapsed_ms;
    return json;
}

std::vector<AiCompareRequest> compare_requests_argument(const CommandArgs& args, const char* key) {
    const Json& value = args.value(key);
    if (!value.is_array()) args.fail(key, invalid_type_text(value, "a sequence"));
    std::vector<AiCompareRequest> requests;
    for (const Json& element : value) requests.push_back(read_compare_request(args, key, element));
    return requests;
}

AiCompareResponse send_to_multiple_ai(AiServices& services, const std::string& prompt,
                                      const std::vector<AiCompareRequest>& requests,
                                      std::optional<std::uint64_t> listing) {
    // 1. The comparison's clock, and the keys, read once for every request: a locked
    // keyring asks for its password once, not once a provider, whatever its state.
    const auto start = Clock::now();
    const std::map<AiProviderKind, modules::api_keys::KeyRead> keys =
        listing ? listed_compare_keys(services, requests, *listing)
                : read_compare_keys(services, requests, true);

    // 2. Every request as a task of its own, all running at once (up to a bound), each
    // with its own copy of the prompt. Rows are collected as their tasks finish.
    using Row = std::pair<std::size_t, AiCompareResult>;
    std::vector<Row> collected;
    std::mutex collected_mutex;
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t index = next++; index < requests.size(); index = next++) {
            Row row;
            try {
                const std::string own_prompt = prompt;
                row = {index, compare_one(services, requests[index], keys, own_prompt)};
            } catch (const std::exception& e) {
                // A task that did not end normally: its row goes after every other.
                AiCompareResult failed;
                failed.provider = "Unknown";
                failed.error = std::string("Task failed: ") + e.what();
                row = {std::numeric_limits<std::size_t>::max(), std::move(failed)};
            }
            std::lock_guard lock(collected_mutex);
            collected.push_back(std::move(row));
        }
    };
    std::vector<std::thread> tasks;
    const std::size_t count = std::min(requests.size(), kMaxParallelRequests);
    for (std::size_t i = 0; i < count; ++i) {
        try {
            tasks.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // no thread to be had: the ones running (or this one) take the rest
        }
    }
    if (tasks.empty()) work();
    for (std::thread& task : tasks) task.join();

    // 3. Request order; rows of failed tasks last, in the order they came.
    std::stable_sort(collected.begin(), collected.end(),
                     [](const Row& a, const Row& b) { return a.first < b.first; });
    AiCompareResponse response;
    for (Row& row : collected) response.results.push_back(std::move(row.second));
    response.prompt = prompt;
    response.total_elapsed_ms = milliseconds_since(start);
    return response;
}

Json get_ai_providers() {
    struct Entry {
        const char* id;
        const char* name;
        std::vector<std::string> models;
        const char* default_model;
    };
    const Entry entries[] = {
        {"openai",
         "OpenAI",
         {"gpt-4o", "gpt-4o-mini", "gpt-4-turbo", "gpt-3.5-turbo"},
         "gpt-4o-mini"},
        {"anthropic",
         "Anthropic",
         {"claude-sonnet-4-20250514", "claude-opus-4-20250514", "claude-3-5-haiku-20241022"},
         "claude-sonnet-4-20250514"},
        {"google",
         "Google AI",
         {"gemini-2.5-flash", "gemini-2.5-pro", "gemini-2.0-flash"},
         "gemini-2.5-flash"},
    };
    Json providers = Json::array();
    for (const Entry& entry : entries) {
        // Members in name order, as a map of them is written.
        Json provider = json_record(4);
        provider["defaultModel"] = entry.default_model;
        provider["id"] = entry.id;
        provider["models"] = entry.models;
        provider["name"] = entry.name;
        providers.push_back(std::move(provider));
    }
    return providers;
}

std::string generate_analysis_prompt(const std::string& text, const std::string& locale) {
    const char* fixed = locale == "ja" ? kJapaneseAnalysisTemplate : kEnglishAnalysisTemplate;
    return std::string(fixed) + text + "\"";
}

ParsedTokens parse_tokens_from_response(const std::string& answer) {
    // 1.-3. A fenced answer, or one that does not start with the array, is cut from its
    // first "[" to its last "]"; otherwise the whole trimmed answer is the array.
    std::string candidate;
    const std::string_view trimmed = trim(answer);
    const bool fenced = answer.find("```") != std::string::npos;
    if (!fenced && !trimmed.empty() && trimmed.front() == '[') {
        candidate = std::string(trimmed);
    } else {
        const std::size_t first = answer.find('[');
        if (first == std::string::npos) return {std::nullopt, "No JSON array found"};
        const std::size_t last = answer.rfind(']');
        if (last == std::string::npos) return {std::nullopt, "No closing bracket found"};
        if (last > first) candidate = answer.substr(first, last - first + 1);
    }
    // 4. An array of token objects, nothing else around it.
    try {
        Json list = read_shaped_json(candidate, kTokenListShape);
        std::vector<MorphemeToken> tokens;
        for (const Json& token : list) {
            tokens.push_back({token["text"].get<std::string>(), token["type"].get<std::string>()});
        }
        return {std::move(tokens), {}};
    } catch (const JsonReadError& e) {
        return {std::nullopt, std::string("Failed to parse JSON: ") + e.what()};
    }
}

AnalysisResponse analyze_text_with_ai(AiServices& services, const std::string& provider,
                                      const std::string& text, const std::string& locale) {
    // 1. Something to analyse.
    if (trim(text).empty()) return AnalysisResponse::failure("Text is empty", provider);
    // 2. The provider.
    std::optional<AiProviderKind> kind = parse_provider_kind(provider);
    if (!kind) return AnalysisResponse::failure("Unknown provider: " + provider, provider);
    const std::string& name = modules::ai_client::display_name(*kind);
    // 3. Its key.
    std::optional<std::string> key =
        modules::api_keys::get_api_key(credentials(services), key_provider(*kind));
    if (!key) {
        return AnalysisResponse::failure(
            "No API key set for " + name + ". Please configure it in Settings.", name);
    }
    // 4.-5. The instruction around the text as sent, with the provider's default model.
    AiResponse reply = modules::ai_client::send_prompt(services.client, *kind, *key,
                                                       generate_analysis_prompt(text, locale),
                                                       std::nullopt, kAnalysisMaxTokens);
    // 6. The tokens of the answer.
    if (!reply.success) {
        return AnalysisResponse::failure(reply.error.value_or("AI request failed"), reply.provider);
    }
    if (!reply.content) return AnalysisResponse::failure("No content in response", reply.provider);
    ParsedTokens parsed = parse_tokens_from_response(*reply.content);
    if (!parsed.tokens) return AnalysisResponse::failure(parsed.error, reply.provider);
    return AnalysisResponse::ok(std::move(*parsed.tokens), reply.provider);
}

}  // namespace tovali::commands
