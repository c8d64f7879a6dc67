// The AI provider client against a fake provider on 127.0.0.1: the exact requests of the
// three providers, their replies read strictly, and every failure text.
#include <gtest/gtest.h>

#include <regex>

#include "json/json.h"
#include "modules/ai_client/ai_client.h"
#include "support/fake_provider_server.h"

namespace tovali::modules::ai_client {
namespace {

using namespace std::chrono_literals;
using testing_support::FakeProviderServer;
using testing_support::FakeReply;
using testing_support::RecordedRequest;

// The failure table runs over this list, so a provider left out here would have none of its
// failure texts checked.
const AiProviderKind kAllProviders[] = {AiProviderKind::OpenAI, AiProviderKind::Anthropic,
                                        AiProviderKind::Google};

// Names the provider in a test's trace, apart from display_name, whose result the tests compare.
// Google breaks out of the switch to the final return, so every path ends in a return.
std::string provider_label(AiProviderKind kind) {
    switch (kind) {
        case AiProviderKind::OpenAI:
            return "OpenAI";
        case AiProviderKind::Anthropic:
            return "Anthropic";
        case AiProviderKind::Google:
            break;
    }
    return "Google";
}

// All three endpoints point at one fake server, so a handler has to tell the providers apart by
// path. The limits are short to keep the failing cases quick, and stall (400 ms) lies well below
// total (2 s), so a silent body can end the call before the overall limit does.
AiClient client_for(const FakeProviderServer& server) {
    AiClient client;
    client.endpoints = {server.base_url(), server.base_url(), server.base_url()};
    client.limits.connect = 2s;
    client.limits.total = 2s;
    client.limits.stall = 400ms;
    return client;
}

// A well-formed reply of each provider whose first element holds `text`, with extra keys
// that the reader must skip.
std::string answer_body(AiProviderKind kind, const std::string& text) {
    // Serialising the text as a JSON value adds its quotes and escapes, so it can be spliced into
    // the raw strings below and leave them valid.
    const std::string quoted = to_json_compact(Json(text));
    switch (kind) {
        case AiProviderKind::OpenAI:
            // Each shape carries a further element with the text "second". A reader that joined
            // the elements or took the last one would not return exactly the text the test passed
            // in.
            return R"({"id":"x","choices":[{"index":0,"message":{"role":"assistant","content":)" +
                   quoted + R"(}},{"message":{"content":"second"}}],"usage":{"total_tokens":3}})";
        case AiProviderKind::Anthropic:
            return R"({"type":"message","content":[{"type":"text","text":)" + quoted +
                   R"(},{"type":"text","text":"second"}],"stop_reason":"end_turn"})";
        case AiProviderKind::Google:
            break;
    }
    return R"({"candidates":[{"content":{"parts":[{"text":)" + quoted +
           R"(},{"text":"second"}],"role":"model"},"finishReason":"STOP"}],"modelVersion":"v"})";
}

// The path each provider's request goes to with the default model.
std::string request_path(AiProviderKind kind) {
    switch (kind) {
        case AiProviderKind::OpenAI:
            return "/v1/chat/completions";
        case AiProviderKind::Anthropic:
            return "/v1/messages";
        case AiProviderKind::Google:
            break;
    }
    // Google's model is part of the path, so this literal has to change together with the default
    // model; the other two providers name theirs in the body.
    return "/v1beta/models/gemini-2.5-flash:generateContent";
}

// Keeps the default status of FakeReply; the success rows need that to be a 2xx.
FakeReply ok(std::string body) {
    FakeReply reply;
    reply.body = std::move(body);
    return reply;
}

FakeReply status(int code, std::string body) {
    FakeReply reply;
    reply.status = code;
    reply.body = std::move(body);
    return reply;
}

// Sends the same prompt once per row and compares the recorded request with literals. The body is
// compared as text, so key order counts too: max_tokens comes after messages for OpenAI but before
// them for Anthropic.
TEST(AiClient, SendsEachProvidersExactRequest) {
    FakeProviderServer server([](const RecordedRequest& r) {
        AiProviderKind kind = r.path == "/v1/chat/completions" ? AiProviderKind::OpenAI
                              : r.path == "/v1/messages"       ? AiProviderKind::Anthropic
                                                               : AiProviderKind::Google;
        return ok(answer_body(kind, "hi"));
    });
    struct Row {
        AiProviderKind kind;
        std::optional<std::uint32_t> max_tokens;
        std::string path, query, body;
        std::vector<std::pair<std::string, std::string>> headers;  // after Host, before the length
    };
    // The Host header carries the port that the fake server reports, so it is put together here
    // and not written into the rows.
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    const Row rows[] = {
        {AiProviderKind::OpenAI,
         4096,
         "/v1/chat/completions",
         "",
         R"({"model":"gpt-4o-mini","messages":[{"role":"user","content":"Say \"hi\"\n"}],"max_tokens":4096})",
         {{"Accept", "*/*"},
          {"Authorization", "Bearer sk-test_1.2"},
          {"Content-Type", "application/json"}}},
        // No maximum: null for OpenAI.
        {AiProviderKind::OpenAI,
         std::nullopt,
         "/v1/chat/completions",
         "",
         R"({"model":"gpt-4o-mini","messages":[{"role":"user","content":"Say \"hi\"\n"}],"max_tokens":null})",
         {{"Accept", "*/*"},
          {"Authorization", "Bearer sk-test_1.2"},
          {"Content-Type", "application/json"}}},
        {AiProviderKind::Anthropic,
         2048,
         "/v1/messages",
         "",
         R"({"model":"claude-sonnet-4-20250514","max_tokens":2048,"messages":[{"role":"user","content":"Say \"hi\"\n"}]})",
         {{"Accept", "*/*"},
          {"x-api-key", "sk-test_1.2"},
          {"anthropic-version", "2023-06-01"},
          {"Content-Type", "application/json"}}},
        // No maximum: 4096 for Anthropic.
        {AiProviderKind::Anthropic,
         std::nullopt,
         "/v1/messages",
         "",
         R"({"model":"claude-sonnet-4-20250514","max_tokens":4096,"messages":[{"role":"user","content":"Say \"hi\"\n"}]})",
         {{"Accept", "*/*"},
          {"x-api-key", "sk-test_1.2"},
          {"anthropic-version", "2023-06-01"},
          {"Content-Type", "application/json"}}},
        // Google never carries a maximum; the key goes in the query.
        {AiProviderKind::Google,
         4096,
         "/v1beta/models/gemini-2.5-flash:generateContent",
         "key=sk-test_1.2",
         R"({"contents":[{"parts":[{"text":"Say \"hi\"\n"}]}]})",
         {{"Accept", "*/*"}, {"Content-Type", "application/json"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.body);
        // One server takes the requests of all rows and its record keeps growing. The count before
        // a call is therefore the index of the request that call makes: 0 for the first row, 1 for
        // the second.
        const std::size_t before = server.requests().size();
        AiResponse response = send_prompt(client_for(server), row.kind, "sk-test_1.2",
                                          "Say \"hi\"\n", std::nullopt, row.max_tokens);
        // The streamed text is evaluated only when the assertion fails, so the error is
        // dereferenced just in the case where there should be one.
        ASSERT_TRUE(response.success) << *response.error;
        EXPECT_EQ(response.content, "hi");
        EXPECT_EQ(response.model, default_model(row.kind));
        EXPECT_EQ(response.provider, display_name(row.kind));

        // at() throws when the call left no request behind, which gtest reports as a failure of
        // this test instead of an access out of bounds.
        const RecordedRequest request = server.requests().at(before);
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, row.path);
        EXPECT_EQ(request.query, row.query);
        EXPECT_EQ(request.body, row.body);
        // Exactly these headers: no user agent, compression, cookies or Expect.
        std::vector<std::pair<std::string, std::string>> expected = {{"Host", host}};
        expected.insert(expected.end(), row.headers.begin(), row.headers.end());
        // The vectors are compared element by element, so the order of headers is fixed as well
        // and the length must come last. It counts the body after escaping: the line break in the
        // prompt goes out as two bytes, a backslash and an n.
        expected.emplace_back("Content-Length", std::to_string(row.body.size()));
        EXPECT_EQ(request.headers, expected);
    }
}

// An empty model differs from nullopt: nullopt selects the default, while an empty string is used
// as given. For Google both model and key become part of the URL, which is why the last call fills
// them with URL delimiters.
TEST(AiClient, ModelsAreSentAsGivenAndEncodedForGoogle) {
    FakeProviderServer server([](const RecordedRequest& r) {
        if (r.path.starts_with("/v1beta/")) return ok(answer_body(AiProviderKind::Google, "g"));
        return ok(answer_body(AiProviderKind::OpenAI, "o"));
    });
    // An empty model is sent as it is, and a success carries it.
    AiResponse empty = send_prompt(client_for(server), AiProviderKind::OpenAI, "k", "p", "", 1);
    EXPECT_TRUE(empty.success);
    EXPECT_EQ(empty.model, "");
    EXPECT_EQ(Json::parse(server.requests().back().body)["model"], "");

    AiResponse google = send_prompt(client_for(server), AiProviderKind::Google, "k", "p", "", 1);
    EXPECT_EQ(google.model, "");
    // With an empty model nothing stands between the last slash and the colon; the client does not
    // fall back to the default.
    EXPECT_EQ(server.requests().back().path, "/v1beta/models/:generateContent");

    // Neither a model nor a key can add a path segment, a query parameter or a fragment.
    send_prompt(client_for(server), AiProviderKind::Google, "a&b=c#d e/f", "p", "../x/y?z#w", 1);
    const RecordedRequest request = server.requests().back();
    // In the model "/" becomes %2F, "?" becomes %3F and "#" becomes %23, while the dots stay, so
    // "../x/y?z#w" remains a single path segment. In the key "&", "=", "#", the space and "/" are
    // encoded, leaving one query parameter.
    EXPECT_EQ(request.path, "/v1beta/models/..%2Fx%2Fy%3Fz%23w:generateContent");
    EXPECT_EQ(request.query, "key=a%26b%3Dc%23d%20e%2Ff");
}

// One table over the three providers: what the fake answers, and the text the caller gets.
// "{url}" stands for the request URL without its query, "{provider}" for the display name.
struct FailureRow {
    const char* name;
    // Gets the provider under test, so that one row can shape its reply to the JSON layout of each
    // provider.
    std::function<FakeReply(AiProviderKind)> reply;
    // The word EMPTY marks a success whose content is the empty string, because an empty field
    // here already means content "ok".
    std::string expected;  // the error text; empty: success with content "ok"
};

// Replaces every occurrence of both placeholders. With the provider "Google AI", the row text "No
// response from {provider}" becomes "No response from Google AI".
std::string fill(std::string text, const std::string& url, const std::string& provider) {
    for (auto [key, value] :
         {std::pair<std::string, std::string>{"{url}", url}, {"{provider}", provider}}) {
        // The search starts again at the beginning after each replacement, so the loop ends only
        // as long as a value does not contain its own placeholder.
        for (std::size_t at; (at = text.find(key)) != std::string::npos;)
            text.replace(at, key.size(), value);
    }
    return text;
}

// Replies in which `field` of each provider's record is replaced by `value`.
std::string broken_body(AiProviderKind kind, const std::string& first_element) {
    // The argument is the raw content of the provider's outer array: one element, several
    // separated by commas, or nothing, which gives {"choices":[]} for OpenAI. It is spliced in
    // unparsed, so a row can write repeated keys that a JSON object built in memory would not
    // keep.
    switch (kind) {
        case AiProviderKind::OpenAI:
            return R"({"choices":[)" + first_element + "]}";
        case AiProviderKind::Anthropic:
            return R"({"content":[)" + first_element + "]}";
        case AiProviderKind::Google:
            break;
    }
    return R"({"candidates":[)" + first_element + "]}";
}

// Must stay above kFailureRows: objects at namespace scope in one file are initialised in the
// order of their definitions, and the table copies this string.
const std::string kDecodeError =
    "Failed to parse response: error decoding response body for url ({url})";

// The expected text depends on how far the exchange got. An error status reports its code and
// body, a 2xx reply whose body cannot be read gives kDecodeError, and a call that never receives a
// head gives the send error.
const FailureRow kFailureRows[] = {
    {"success", [](AiProviderKind k) { return ok(answer_body(k, "ok")); }, ""},
    // Whitespace around the one value is allowed, and so is any content type.
    {"padded body",
     [](AiProviderKind k) {
         FakeReply r = ok(" \n" + answer_body(k, "ok") + "\n ");
         r.headers = {"Content-Type: text/plain"};
         return r;
     },
     ""},
    {"empty answer text is a success", [](AiProviderKind k) { return ok(answer_body(k, "")); },
     "EMPTY"},
    {"empty first array", [](AiProviderKind k) { return ok(broken_body(k, "")); },
     "No response from {provider}"},
    {"401 with a JSON body",
     [](AiProviderKind) { return status(401, R"({"error":{"message":"bad key"}})"); },
     R"(API error (401 Unauthorized): {"error":{"message":"bad key"}})"},
    {"429", [](AiProviderKind) { return status(429, "slow down"); },
     "API error (429 Too Many Requests): slow down"},
    {"status without a reason phrase", [](AiProviderKind) { return status(529, "overloaded"); },
     "API error (529 <unknown status code>): overloaded"},
    {"error body with invalid UTF-8",
     [](AiProviderKind) {
         // The literal is split because a hex escape swallows every hex digit after it, and "b" is
         // one. The bytes FF and FE each turn into one U+FFFD, while E3 81, the start of a
         // three-byte sequence, turns into a single one, so three are expected in all.
         return status(500,
                       "a\xff\xfe"
                       "b\xe3\x81");
     },
     "API error (500 Internal Server Error): a\xEF\xBF\xBD\xEF\xBF\xBD"
     "b\xEF\xBF\xBD"},
    {"error body cut off",
     [](AiProviderKind) {
         FakeReply r;
         // Promises 50 bytes but holds nine. The expected text keeps the status and has nothing
         // after the colon, so the part that did arrive is dropped. The reason phrase is the
         // standard one for 503, not the "X" sent here.
         r.raw = "HTTP/1.1 503 X\r\nContent-Length: 50\r\n\r\nonly part";
         return r;
     },
     "API error (503 Service Unavailable): "},
    {"not JSON", [](AiProviderKind) { return ok("<html>gateway</html>"); }, kDecodeError},
    {"empty body", [](AiProviderKind) { return ok(""); }, kDecodeError},
    {"trailing text", [](AiProviderKind k) { return ok(answer_body(k, "ok") + " x"); },
     kDecodeError},
    {"first element without its text",
     [](AiProviderKind k) {
         // Each record lacks just its text: Google's part holds another key, OpenAI's message only
         // a role, Anthropic's block only a type. That is a decode failure; "No response from" is
         // for an empty array.
         return ok(broken_body(k, k == AiProviderKind::Google ? R"({"content":{"parts":[{"x":1}]}})"
                                  : k == AiProviderKind::OpenAI ? R"({"message":{"role":"a"}})"
                                                                : R"({"type":"text"})"));
     },
     kDecodeError},
    {"a later element unreadable",
     [](AiProviderKind k) {
         // The first element alone would give "a", so the error shows that later elements are read
         // and have to fit as well. Google's second one has no content, OpenAI's has a null
         // content and Anthropic's has no text.
         return ok(
             broken_body(k, k == AiProviderKind::Google
                                ? R"({"content":{"parts":[{"text":"a"}]}},{"finishReason":"x"})"
                            : k == AiProviderKind::OpenAI
                                ? R"({"message":{"content":"a"}},{"message":{"content":null}})"
                                : R"({"text":"a"},{"type":"tool_use"})"));
     },
     kDecodeError},
    {"a repeated listed key",
     [](AiProviderKind k) {
         // With both "a" and "b" given for a key the reader uses, neither is picked: the whole
         // reply is refused.
         return ok(broken_body(
             k, k == AiProviderKind::Google   ? R"({"content":{"parts":[{"text":"a","text":"b"}]}})"
                : k == AiProviderKind::OpenAI ? R"({"message":{"content":"a","content":"b"}})"
                                              : R"({"text":"a","text":"b"})"));
     },
     kDecodeError},
    {"a repeated key that is not listed",
     [](AiProviderKind k) {
         // Here the repeated key is "x", which the reader has no use for, so the reply still
         // counts and its text "ok" comes through.
         return ok(broken_body(
             k, k == AiProviderKind::Google ? R"({"x":1,"x":2,"content":{"parts":[{"text":"ok"}]}})"
                : k == AiProviderKind::OpenAI ? R"({"x":1,"x":2,"message":{"content":"ok"}})"
                                              : R"({"x":1,"x":2,"text":"ok"})"));
     },
     ""},
    {"a text of the wrong type",
     [](AiProviderKind k) {
         // A number is not converted to text: 5 gives the decode error, not the content "5".
         return ok(broken_body(k, k == AiProviderKind::Google
                                      ? R"({"content":{"parts":[{"text":5}]}})"
                                  : k == AiProviderKind::OpenAI ? R"({"message":{"content":5}})"
                                                                : R"({"text":5})"));
     },
     kDecodeError},
    {"2xx body cut off",
     [](AiProviderKind k) {
         FakeReply r;
         // The head is a good 200, but only 20 bytes of the promised 500 follow. Unlike a cut-off
         // error body, which still reports its status, this leaves no answer to give and becomes a
         // decode error.
         r.raw =
             "HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n" + answer_body(k, "ok").substr(0, 20);
         return r;
     },
     kDecodeError},
    {"body stalls after the head",
     [](AiProviderKind k) {
         FakeReply r;
         r.raw =
             "HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n" + answer_body(k, "ok").substr(0, 20);
         // Five seconds exceed both the stall and the total limit of client_for, so the client has
         // to give up by itself. As the head has already arrived, the text is the decode error and
         // not the send error.
         r.hold = 5s;
         return r;
     },
     kDecodeError},
    {"no answer within the overall limit",
     [](AiProviderKind) {
         FakeReply r = ok("{}");
         // Longer than the total limit of 2 s. No head has arrived by then, so this counts as a
         // failure to send, in contrast to the stalled body above.
         r.delay = 5s;
         return r;
     },
     "Request failed: error sending request for url ({url})"},
    {"redirect to another host",
     [](AiProviderKind) {
         FakeReply r = status(307, "");
         // The error names the target of the redirect, not the URL first asked, and drops the
         // target's query, so "key=leak" must not show up in it.
         r.headers = {"Location: http://localhost:9/elsewhere?key=leak"};
         return r;
     },
     "Request failed: error following redirect for url (http://localhost:9/elsewhere)"},
};

// Crosses every row with every provider. Each pair gets a server of its own, so the request count
// at the end belongs to that one call.
TEST(AiClient, FailureTextsOfEveryProvider) {
    for (const FailureRow& row : kFailureRows) {
        for (AiProviderKind kind : kAllProviders) {
            SCOPED_TRACE(std::string(row.name) + " / " + provider_label(kind));
            // Capturing by reference works because the server is destroyed at the end of this
            // pass, before the row and the provider that its handler reads.
            FakeProviderServer server([&](const RecordedRequest&) { return row.reply(kind); });
            const auto started = std::chrono::steady_clock::now();
            AiResponse response =
                send_prompt(client_for(server), kind, "secret-key-1", "p", std::nullopt, 4096);
            // Ends near its limit, never without end (the margin is for a loaded machine).
            EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
            const std::string url = server.base_url() + request_path(kind);
            EXPECT_EQ(response.provider, display_name(kind));
            if (row.expected.empty() || row.expected == "EMPTY") {
                ASSERT_TRUE(response.success) << response.error.value_or("");
                EXPECT_EQ(response.content, row.expected.empty() ? "ok" : "");
                EXPECT_EQ(response.model, default_model(kind));
                EXPECT_EQ(response.error, std::nullopt);
            } else {
                EXPECT_FALSE(response.success);
                EXPECT_EQ(response.content, std::nullopt);
                // The model is reported only on success: this call used the default model too, yet
                // the field stays empty.
                EXPECT_EQ(response.model, "");
                EXPECT_EQ(response.error, fill(row.expected, url, display_name(kind)));
                // The key never reaches a failure text (Google carries it in its query).
                EXPECT_EQ(response.error->find("secret-key-1"), std::string::npos);
            }
            // Exactly one request also for the failures: none of them is tried again, and the
            // refused redirect sends nothing more to this server.
            EXPECT_EQ(server.requests().size(), 1u);
        }
    }
}

TEST(AiClient, SameOriginRedirectsAreFollowedWithTheRequest) {
    FakeProviderServer server([](const RecordedRequest& r) {
        // Only the first path redirects, with a relative Location that stays on this server. Every
        // other path gets the answer, so the content "moved" can only come from a second request.
        if (r.path == "/v1/messages") {
            FakeReply moved = status(308, "");
            moved.headers = {"Location: /v2/messages"};
            return moved;
        }
        return ok(answer_body(AiProviderKind::Anthropic, "moved"));
    });
    AiResponse response =
        send_prompt(client_for(server), AiProviderKind::Anthropic, "k", "p", std::nullopt, 1);
    EXPECT_EQ(response.content, "moved");
    const auto requests = server.requests();
    // An ASSERT, because the checks below index both requests and must not run when one is absent.
    ASSERT_EQ(requests.size(), 2u);
    // 308 repeats the POST with its body and headers, within the same origin.
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].body, requests[0].body);
    EXPECT_EQ(requests[1].header("x-api-key"), "k");
}

TEST(AiClient, RedirectsToAnotherOriginAreRefusedBeforeAnyByteGoesThere) {
    // Defined before the redirecting server, whose handler reads its address and must not outlive
    // it.
    FakeProviderServer other([](const RecordedRequest&) { return ok("{}"); });
    // Another port of the same host is another service: the key must not go there either.
    FakeProviderServer server([&](const RecordedRequest&) {
        FakeReply r = status(302, "");
        r.headers = {"Location: " + other.base_url() + "/v1/chat/completions"};
        return r;
    });
    AiResponse response =
        send_prompt(client_for(server), AiProviderKind::OpenAI, "k", "p", std::nullopt, 1);
    EXPECT_EQ(response.error, "Request failed: error following redirect for url (" +
                                  other.base_url() + "/v1/chat/completions)");
    // A request that got through would be on record here, so an empty record shows that the target
    // was checked before the POST was repeated there.
    EXPECT_TRUE(other.requests().empty());
}

TEST(AiClient, RedirectLoopEndsAfterTenRedirects) {
    FakeProviderServer server([](const RecordedRequest&) {
        FakeReply r = status(307, "");
        // The path redirects to itself, so only the client's own limit can end the exchange.
        r.headers = {"Location: /v1/chat/completions"};
        return r;
    });
    AiResponse response =
        send_prompt(client_for(server), AiProviderKind::OpenAI, "k", "p", std::nullopt, 1);
    EXPECT_EQ(response.error, "Request failed: error following redirect for url (" +
                                  server.base_url() + "/v1/chat/completions)");
    // One original request and ten followed redirects make eleven; the eleventh reply asks for one
    // redirect too many and gives the error.
    EXPECT_EQ(server.requests().size(), 11u);
}

TEST(AiClient, NoServerGivesASendFailureWithoutTheQuery) {
    int port;
    {
        // This server exists only to obtain a port number. It is destroyed at the end of the
        // block, so nothing is expected to listen there when the prompt is sent.
        FakeProviderServer gone([](const RecordedRequest&) { return ok("{}"); });
        port = gone.port();
    }
    // Built by hand since client_for needs a live server; the limits therefore keep their
    // defaults.
    AiClient client;
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    client.endpoints = {base, base, base};
    AiResponse response =
        send_prompt(client, AiProviderKind::Google, "secret-key", "p", "gemini-x", std::nullopt);
    // Google's key travels in the query, so the URL in the text has to stop after
    // ":generateContent".
    EXPECT_EQ(response.error, "Request failed: error sending request for url (" + base +
                                  "/v1beta/models/gemini-x:generateContent)");
}

TEST(AiClient, KeysWithControlCharactersSendNothing) {
    FakeProviderServer server([](const RecordedRequest&) { return ok("{}"); });
    // These two send the key in a header, where a line break would begin a new header line. Google
    // is left out because its key goes percent-encoded into the query.
    for (AiProviderKind kind : {AiProviderKind::OpenAI, AiProviderKind::Anthropic}) {
        // A line break followed by a whole header, a lone line feed at the end, a tab inside, and
        // DEL, which is a control character although it lies above the printable range.
        for (const char* key : {"sk\r\nX-Injected: 1", "sk\n", "sk\tx", "\x7f"}) {
            AiResponse response =
                send_prompt(client_for(server), kind, key, "p", std::nullopt, std::nullopt);
            // The call fails while the request is still being built, which is why the server's
            // record is empty after all eight calls.
            EXPECT_EQ(response.error, "Request failed: builder error");
            EXPECT_EQ(response.provider, display_name(kind));
        }
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST(AiClient, ABodyThatStopsComingEndsAtTheStallLimit) {
    FakeProviderServer server([](const RecordedRequest&) {
        FakeReply r;
        // Announces 100 bytes, delivers the eleven of {"choices": and then goes quiet for 20 s.
        r.raw = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"choices\":";
        r.hold = 20s;
        return r;
    });
    AiClient client = client_for(server);
    // Raised above both the 20 s hold and the 10 s bound checked below, so that only the 300 ms
    // stall limit can end the call in time. With a total of 2 s the test would pass even if the
    // stall limit did nothing.
    client.limits.total = 30s;
    client.limits.stall = 300ms;
    const auto started = std::chrono::steady_clock::now();
    AiResponse response =
        send_prompt(client, AiProviderKind::OpenAI, "k", "p", std::nullopt, std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_EQ(response.error, "Failed to parse response: error decoding response body for url (" +
                                  server.base_url() + "/v1/chat/completions)");
}

// Sets an environment variable for one test.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        ::setenv(name, value.c_str(), 1);
    }
    // Removes the variable; a value it had before the constructor overwrote it is not brought
    // back.
    ~ScopedEnv() { ::unsetenv(name_); }

  private:
    // Borrowed, not copied: the name has to outlive this object, as the string literals passed
    // here do.
    const char* name_;
};

TEST(AiClient, ProxiesComeFromTheEnvironment) {
    // A proxy that refuses every tunnel: the request goes to it and fails there.
    FakeProviderServer proxy([](const RecordedRequest&) { return status(403, ""); });
    // Declared after the proxy, so the variable is gone again before the server it points to.
    ScopedEnv https_proxy("HTTPS_PROXY", proxy.base_url());
    AiClient client;
    // Names under .invalid are reserved and never resolve, so the request depends on the proxy and
    // cannot reach a real service.
    client.endpoints.openai = "https://api.example.invalid";
    AiResponse response = send_prompt(client, AiProviderKind::OpenAI, "k", "p", std::nullopt, 1);
    EXPECT_EQ(response.error,
              "Request failed: error sending request for url "
              "(https://api.example.invalid/v1/chat/completions)");
    ASSERT_EQ(proxy.requests().size(), 1u);
    // An https request through a proxy starts with CONNECT to host and port, 443 being the default
    // for https. The 403 refuses that tunnel, so the prompt itself is never sent.
    EXPECT_EQ(proxy.requests()[0].method, "CONNECT");
    EXPECT_EQ(proxy.requests()[0].path, "api.example.invalid:443");

    // A host named in NO_PROXY is reached directly (here: nothing listens there).
    ScopedEnv no_proxy("NO_PROXY", "127.0.0.1");
    client.endpoints.openai = "https://127.0.0.1:9";
    response = send_prompt(client, AiProviderKind::OpenAI, "k", "p", std::nullopt, 1);
    EXPECT_EQ(
        response.error,
        "Request failed: error sending request for url (https://127.0.0.1:9/v1/chat/completions)");
    // Both attempts fail with the same kind of text, so only this count tells them apart: it is
    // still one, which means that the second attempt went past the proxy.
    EXPECT_EQ(proxy.requests().size(), 1u);
}

// Fixes the key order and shows that content and error are both present in either form, the unused
// one as null. The provider "openAI " keeps its odd case and trailing space, so a failure repeats
// the name as it was given.
TEST(AiClient, ResponseJsonForm) {
    EXPECT_EQ(to_json_compact(to_json(AiResponse::ok("a", "m", "OpenAI"))),
              R"({"success":true,"content":"a","error":null,"model":"m","provider":"OpenAI"})");
    EXPECT_EQ(to_json_compact(to_json(AiResponse::failure("e", "openAI "))),
              R"({"success":false,"content":null,"error":"e","model":"","provider":"openAI "})");
}

}  // namespace
}  // namespace tovali::modules::ai_client
