/*
 * Turns one prompt into one exchange with the chosen provider and folds its outcome into an
 * `AiResponse`. `send_prompt` drives it: `build_request` writes URL, headers and body in the
 * provider's own format, `http_post` carries them, and the reply is tested for transport failure,
 * status, body and shape, in that order, before `first_answer` takes the text. The first test that
 * fails decides the error text. The same provider kind has to go through all steps, because the
 * shape check is what lets `first_answer` index the record without testing for fields. The tables
 * and the default client are constant, so concurrent calls share no mutable state here.
 */
#include "modules/ai_client/ai_client.h"

#include <array>
#include <string_view>

#include "json/json_reader.h"
#include "json/json_shape.h"
#include "modules/ai_client/http_post.h"
#include "modules/ai_client/http_status.h"
#include "utf8.h"

namespace tovali::modules::ai_client {

namespace {

struct ProviderFacts {
    std::string display_name;
    std::string default_model;
};

const ProviderFacts& facts(AiProviderKind kind) {
    // Rows stand in the order of the `AiProviderKind` enumerators, whose value is the index:
    // Google is 2 and takes the third row. A new or moved enumerator needs the same change here.
    // The table is static, so references to its texts stay valid after the call.
    static const std::array<ProviderFacts, 3> table = {{
        {"OpenAI", "gpt-4o-mini"},
        {"Anthropic", "claude-sonnet-4-20250514"},
        {"Google AI", "gemini-2.5-flash"},
    }};
    return table[static_cast<std::size_t>(kind)];
}

// ---- Requests ---------------------------------------------------------------------------

// A header value may hold no control character: a line break would start a header of its
// own. Such a request is never sent.
bool is_header_value(std::string_view value) {
    // Read as unsigned, so bytes from 0x80 up, as in UTF-8 text, pass instead of comparing as
    // negative. A tab is refused like the other control characters, and an empty value passes.
    for (unsigned char c : value) {
        if (c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

// "Name: value"; an empty value is written "Name;", libcurl's form for a header sent empty
// (it drops a header whose value is blank).
std::string header(std::string_view name, std::string_view value) {
    if (value.empty()) return std::string(name) + ";";
    return std::string(name) + ": " + std::string(value);
}

// RFC 3986: everything but the unreserved characters percent-encoded, so that a model or a
// key can add no path segment, query parameter or fragment.
std::string percent_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Works byte by byte, and unsigned so that the shift below gives an index from 0 to 15. A
    // slash, 0x2F, becomes "%2F"; a two-byte UTF-8 character becomes two escapes, such as
    // "%C3%A9".
    for (unsigned char c : text) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

// For the prompt "Hi" this gives [{"role":"user","content":"Hi"}], the form that OpenAI and
// Anthropic share; Google's branch builds its own nesting.
Json user_messages(const std::string& prompt) {
    Json message = Json::object();
    message["role"] = "user";
    message["content"] = prompt;
    return Json::array({message});
}

// The request of one call, or nullopt when it cannot be built.
std::optional<HttpRequest> build_request(const AiClient& client, AiProviderKind kind,
                                         const std::string& key, const std::string& prompt,
                                         const std::string& model,
                                         std::optional<std::uint32_t> max_tokens) {
    // The paths below start with a slash, so the base must end without one.
    const std::string& base = client.endpoints.of(kind);
    const std::string json_type = header("Content-Type", "application/json");
    HttpRequest request;
    Json body = Json::object();
    switch (kind) {
        case AiProviderKind::OpenAI:
            // Only a key that travels in a header needs this test. Google's key goes into the URL,
            // where percent-encoding takes care of control characters.
            if (!is_header_value(key)) return std::nullopt;
            request.url = base + "/v1/chat/completions";
            request.headers = {header("Authorization", "Bearer " + key), json_type};
            body["model"] = model;
            body["messages"] = user_messages(prompt);
            // The field is written even without a limit, as null, rather than left out.
            body["max_tokens"] = max_tokens ? Json(*max_tokens) : Json(nullptr);
            break;
        case AiProviderKind::Anthropic:
            if (!is_header_value(key)) return std::nullopt;
            request.url = base + "/v1/messages";
            // An empty key makes this "x-api-key;", so the header is still sent, without a value.
            // OpenAI's header never takes that form, because its value starts with "Bearer ".
            request.headers = {header("x-api-key", key), header("anthropic-version", "2023-06-01"),
                               json_type};
            body["model"] = model;
            // Anthropic's API requires this field, so an absent limit needs a number here and
            // cannot become null.
            body["max_tokens"] = max_tokens.value_or(4096);
            body["messages"] = user_messages(prompt);
            break;
        case AiProviderKind::Google: {
            // Only the model and the key are encoded; the colon before the method name and the
            // query mark must stay literal. A model "a/b" gives
            // "/v1beta/models/a%2Fb:generateContent".
            request.url = base + "/v1beta/models/" + percent_encode(model) +
                          ":generateContent?key=" + percent_encode(key);
            request.headers = {json_type};
            Json part = Json::object();
            part["text"] = prompt;
            Json content = Json::object();
            content["parts"] = Json::array({part});
            body["contents"] = Json::array({content});
            break;
        }
    }
    request.body = to_json_compact(body);
    return request;
}

// ---- Replies ----------------------------------------------------------------------------

using Kind = JsonShape::Kind;

// The shapes are built from the innermost record outwards, since each one points to the one it
// contains. Together they describe the path `first_answer` follows, here choices, first element,
// message, content; a change to one needs the same change in the other.
constexpr JsonField kOpenAiMessageFields[] = {{"content", &kJsonStringShape}};
constexpr JsonShape kOpenAiMessage{Kind::record, nullptr, "struct OpenAiMessageResponse",
                                   kOpenAiMessageFields};
constexpr JsonField kOpenAiChoiceFields[] = {{"message", &kOpenAiMessage}};
constexpr JsonShape kOpenAiChoice{Kind::record, nullptr, "struct OpenAiChoice",
                                  kOpenAiChoiceFields};
constexpr JsonShape kOpenAiChoices{Kind::list, &kOpenAiChoice};
constexpr JsonField kOpenAiResponseFields[] = {{"choices", &kOpenAiChoices}};
constexpr JsonShape kOpenAiResponse{Kind::record, nullptr, "struct OpenAiResponse",
                                    kOpenAiResponseFields};

// Anthropic's path is shorter: the elements of the content list hold the text directly.
constexpr JsonField kAnthropicContentFields[] = {{"text", &kJsonStringShape}};
constexpr JsonShape kAnthropicContent{Kind::record, nullptr, "struct AnthropicContent",
                                      kAnthropicContentFields};
constexpr JsonShape kAnthropicContents{Kind::list, &kAnthropicContent};
constexpr JsonField kAnthropicResponseFields[] = {{"content", &kAnthropicContents}};
constexpr JsonShape kAnthropicResponse{Kind::record, nullptr, "struct AnthropicResponse",
                                       kAnthropicResponseFields};

// Google's path passes two lists, candidates and parts, and either may be empty, so `first_answer`
// tests both.
constexpr JsonField kGooglePartFields[] = {{"text", &kJsonStringShape}};
constexpr JsonShape kGooglePart{Kind::record, nullptr, "struct GooglePartResponse",
                                kGooglePartFields};
constexpr JsonShape kGoogleParts{Kind::list, &kGooglePart};
constexpr JsonField kGoogleContentFields[] = {{"parts", &kGoogleParts}};
constexpr JsonShape kGoogleContent{Kind::record, nullptr, "struct GoogleContentResponse",
                                   kGoogleContentFields};
constexpr JsonField kGoogleCandidateFields[] = {{"content", &kGoogleContent}};
constexpr JsonShape kGoogleCandidate{Kind::record, nullptr, "struct GoogleCandidate",
                                     kGoogleCandidateFields};
constexpr JsonShape kGoogleCandidates{Kind::list, &kGoogleCandidate};
constexpr JsonField kGoogleResponseFields[] = {{"candidates", &kGoogleCandidates}};
constexpr JsonShape kGoogleResponse{Kind::record, nullptr, "struct GoogleResponse",
                                    kGoogleResponseFields};

// Must be asked with the same kind as `build_request` and `first_answer`. Google is returned after
// the switch so that every path ends in a return.
const JsonShape& reply_shape(AiProviderKind kind) {
    switch (kind) {
        case AiProviderKind::OpenAI:
            return kOpenAiResponse;
        case AiProviderKind::Anthropic:
            return kAnthropicResponse;
        case AiProviderKind::Google:
            break;
    }
    return kGoogleResponse;
}

// The first element's text; nullopt when there is no first element to take.
std::optional<std::string> first_answer(AiProviderKind kind, const Json& reply) {
    // Expects a record already read against `reply_shape(kind)`: fields are indexed with no test
    // for presence or type. Only the lists are tested, since an empty list fits the shape.
    // Elements after the first are ignored, and an empty text still counts as an answer.
    switch (kind) {
        case AiProviderKind::OpenAI: {
            const Json& choices = reply["choices"];
            if (choices.empty()) return std::nullopt;
            return choices[0]["message"]["content"].get<std::string>();
        }
        case AiProviderKind::Anthropic: {
            const Json& content = reply["content"];
            if (content.empty()) return std::nullopt;
            return content[0]["text"].get<std::string>();
        }
        case AiProviderKind::Google:
            break;
    }
    const Json& candidates = reply["candidates"];
    if (candidates.empty()) return std::nullopt;
    const Json& parts = candidates[0]["content"]["parts"];
    if (parts.empty()) return std::nullopt;
    return parts[0]["text"].get<std::string>();
}

std::string for_url(const std::string& url) {
    // `url_for_message` gives an empty text for a URL that does not parse; the whole suffix is
    // then dropped instead of showing empty brackets.
    return url.empty() ? std::string() : " for url (" + url + ")";
}

}  // namespace

const std::string& display_name(AiProviderKind kind) {
    return facts(kind).display_name;
}

const std::string& default_model(AiProviderKind kind) {
    return facts(kind).default_model;
}

AiResponse AiResponse::ok(std::string content, std::string model, std::string provider) {
    // The values are positional and follow the order of the fields in `AiResponse`; a field added
    // or moved there shifts them. The last two, `code` and `store_error`, stay absent.
    return AiResponse{
        true,         std::move(content), std::nullopt, std::move(model), std::move(provider),
        std::nullopt, std::nullopt};
}

AiResponse AiResponse::failure(std::string error, std::string provider) {
    // The model stays empty on failure, even when one had already been chosen.
    return AiResponse{false,        std::nullopt, std::move(error), "", std::move(provider),
                      std::nullopt, std::nullopt};
}

Json to_json(const AiResponse& response) {
    // Seven counts the five fields written each time and the two optional ones at the end.
    Json json = json_record(7);
    json["success"] = response.success;
    json["content"] = response.content ? Json(*response.content) : Json(nullptr);
    json["error"] = response.error ? Json(*response.error) : Json(nullptr);
    json["model"] = response.model;
    json["provider"] = response.provider;
    if (response.code) json["code"] = *response.code;
    if (response.store_error) json["store_error"] = *response.store_error;
    return json;
}

// Returns a reference into this object, so it is valid only as long as the endpoints are.
const std::string& ProviderEndpoints::of(AiProviderKind kind) const {
    switch (kind) {
        case AiProviderKind::OpenAI:
            return openai;
        case AiProviderKind::Anthropic:
            return anthropic;
        case AiProviderKind::Google:
            break;
    }
    return google;
}

AiResponse send_prompt(AiProviderKind kind, const std::string& api_key, const std::string& prompt,
                       const std::optional<std::string>& model,
                       std::optional<std::uint32_t> max_tokens) {
    // Built once, on the first call, with the default endpoints and limits. The language makes
    // that initialisation thread-safe, and the object is only read afterwards, so worker threads
    // can share it.
    static const AiClient client;
    return send_prompt(client, kind, api_key, prompt, model, max_tokens);
}

AiResponse send_prompt(const AiClient& client, AiProviderKind kind, const std::string& api_key,
                       const std::string& prompt, const std::optional<std::string>& model,
                       std::optional<std::uint32_t> max_tokens) {
    const std::string& provider = display_name(kind);
    // 1. The caller's model as it is, even empty; none: the provider's default.
    const std::string used_model = model.value_or(default_model(kind));

    // 2. The request. Failure texts never hold the key: URLs are shown without their query.
    std::optional<HttpRequest> request =
        build_request(client, kind, api_key, prompt, used_model, max_tokens);
    // Reached when a key bound for a header holds a control character; nothing has been sent by
    // then.
    if (!request) return AiResponse::failure("Request failed: builder error", provider);

    // 3. The exchange, up to the head of the final reply.
    HttpReply reply = http_post(*request, client.limits);
    // Both transport failures come with status 0, so they have to be handled before the status
    // test, which would otherwise report them as API errors. This one also covers a time limit
    // that runs out before the head of a reply arrives.
    if (reply.failure == HttpFailure::send) {
        return AiResponse::failure("Request failed: error sending request" + for_url(reply.url),
                                   provider);
    }
    if (reply.failure == HttpFailure::redirect) {
        return AiResponse::failure("Request failed: error following redirect" + for_url(reply.url),
                                   provider);
    }

    // 4. A status outside 2xx: its body as text, whatever it holds.
    if (reply.status < 200 || reply.status > 299) {
        return AiResponse::failure(
            "API error (" + status_text(reply.status) + "): " + utf8_lossy(reply.body.value_or("")),
            provider);
    }

    // 5. The reply record, read strictly, whatever its content type.
    const std::string decode_failure =
        "Failed to parse response: error decoding response body" + for_url(reply.url);
    // The head arrived with a 2xx status but the body did not arrive whole: it stalled, passed the
    // size limit or ran out of time. An empty body that arrived completely is present and goes on
    // to the reader.
    if (!reply.body) return AiResponse::failure(decode_failure, provider);
    Json record;
    // The reader's own message is dropped, so broken JSON and a wrong shape give the same text as
    // a missing body.
    try {
        record = read_shaped_json(*reply.body, reply_shape(kind));
    } catch (const JsonReadError&) {
        return AiResponse::failure(decode_failure, provider);
    }

    // 6. The first element's text.
    std::optional<std::string> answer = first_answer(kind, record);
    // The record was well formed but a list on the path was empty, for example "No response from
    // Google AI" when there are no candidates.
    if (!answer) return AiResponse::failure("No response from " + provider, provider);
    // Reports the model that was asked for, not a name taken from the reply.
    return AiResponse::ok(std::move(*answer), used_model, provider);
}

}  // namespace tovali::modules::ai_client
