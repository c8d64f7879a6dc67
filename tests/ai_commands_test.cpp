// The AI commands through the dispatcher, against a fake provider and a fake credential
// store: sending, comparing in request order, the catalogue and the text analysis.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "commands/ai_commands.h"
#include "commands/app_state.h"
#include "host/null_platform.h"
#include "main/dispatcher.h"
#include "main/worker_pool.h"
#include "project_fixtures.h"
#include "support/fake_provider_server.h"

namespace tovali::commands {
namespace {

using namespace std::chrono_literals;
using testing_support::FakeProviderServer;
using testing_support::FakeReply;
using testing_support::RecordedRequest;

// Each provider answers with its own name after the delay the prompt asks for ("wait:300").
FakeReply answer(const RecordedRequest& request) {
    FakeReply reply;
    const Json body = Json::parse(request.body);
    std::string prompt;
    std::string name;
    if (request.path == "/v1/chat/completions") {
        prompt = body["messages"][0]["content"];
        name = "openai";
        reply.body = Json{{"choices", {{{"message", {{"content", name + ":" + prompt}}}}}}}.dump();
    } else if (request.path == "/v1/messages") {
        prompt = body["messages"][0]["content"];
        name = "anthropic";
        reply.body = Json{{"content", {{{"text", name + ":" + prompt}}}}}.dump();
    } else {
        prompt = body["contents"][0]["parts"][0]["text"];
        name = "google";
        reply.body =
            Json{{"candidates", {{{"content", {{"parts", {{{"text", name + ":" + prompt}}}}}}}}}}
                .dump();
    }
    return reply;
}

// Delays per provider: the first asked answers last.
std::chrono::milliseconds delay_of(const std::string& path) {
    if (path == "/v1/chat/completions") return 900ms;
    if (path == "/v1/messages") return 600ms;
    return 300ms;
}

class AiCommandsTest : public testing::Test {
  protected:
    AiCommandsTest() {
        services.credentials = &store;
        services.client.endpoints = {server.base_url(), server.base_url(), server.base_url()};
        store.entries = {{"openai", "key-o"}, {"anthropic", "key-a"}, {"google", "key-g"}};
    }

    // The answer of one call: its JSON value, or "FAIL: " and the failure text.
    Json call(const std::string& name, const std::string& args) {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<Reply> reply;
        EXPECT_TRUE(command_dispatcher(context, name, args, [&](Reply r) {
            std::lock_guard lock(mutex);
            reply = std::move(r);
            done.notify_all();
        }));
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return reply.has_value(); });
        if (!reply->ok) return "FAIL: " + reply->body;
        return Json::parse(reply->body);
    }

    testing_support::TempFolder data;
    std::string old_xdg = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    int xdg_set = ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    // With `delayed`, no provider answers before all three have been asked: requests sent
    // at the same time meet there at once, requests sent one after the other never do (the
    // wait ends after a while far beyond any machine's load, and is counted in `apart`).
    bool delayed = false;
    std::mutex gate_mutex;
    std::condition_variable gate;
    int asked = 0;
    int apart = 0;
    FakeProviderServer server{[this](const RecordedRequest& request) {
        FakeReply reply = answer(request);
        if (delayed) {
            reply.delay = delay_of(request.path);
            std::unique_lock lock(gate_mutex);
            ++asked;
            gate.notify_all();
            if (!gate.wait_for(lock, 10s, [this] { return asked >= 3; })) ++apart;
        }
        return reply;
    }};
    modules::api_keys::MemoryCredentialStore store;
    AiServices services;
    AppState state = make_app_state();
    NullPlatform platform;
    WorkerPool workers{4};
    DispatchContext context{&state, &platform, &workers, &services};
};

TEST_F(AiCommandsTest, ProviderCatalogue) {
    EXPECT_EQ(
        to_json_compact(call("get_ai_providers", "{}")),
        R"([{"defaultModel":"gpt-4o-mini","id":"openai","models":["gpt-4o","gpt-4o-mini","gpt-4-turbo","gpt-3.5-turbo"],"name":"OpenAI"},)"
        R"({"defaultModel":"claude-sonnet-4-20250514","id":"anthropic","models":["claude-sonnet-4-20250514","claude-opus-4-20250514","claude-3-5-haiku-20241022"],"name":"Anthropic"},)"
        R"({"defaultModel":"gemini-2.5-flash","id":"google","models":["gemini-2.5-flash","gemini-2.5-pro","gemini-2.0-flash"],"name":"Google AI"}])");
    // Keys do not change it.
    store.entries.clear();
    EXPECT_EQ(call("get_ai_providers", "{}")[2]["name"], "Google AI");
}

TEST_F(AiCommandsTest, SendToAi) {
    struct Row {
        std::string args, expected;
    };
    const Row rows[] = {
        {R"({"provider":"openai","prompt":"hi","model":null})",
         R"({"success":true,"content":"openai:hi","error":null,"model":"gpt-4o-mini","provider":"OpenAI"})"},
        // Any case; a missing model is the default; a given one is used as it is.
        {R"({"provider":"GooGle","prompt":"hi"})",
         R"({"success":true,"content":"google:hi","error":null,"model":"gemini-2.5-flash","provider":"Google AI"})"},
        {R"({"provider":"anthropic","prompt":"hi","model":"claude-x"})",
         R"({"success":true,"content":"anthropic:hi","error":null,"model":"claude-x","provider":"Anthropic"})"},
        {R"({"provider":"openai ","prompt":"hi"})",
         R"({"success":false,"content":null,"error":"Unknown provider: openai ","model":"","provider":"openai "})"},
        {R"({"provider":"Custom","prompt":"hi"})",
         R"({"success":false,"content":null,"error":"Unknown provider: Custom","model":"","provider":"Custom"})"},
        {R"({"prompt":"hi","provider":"x","model":5})",
         "\"FAIL: invalid args `model` for command `send_to_ai`: invalid type: integer `5`, "
         "expected a string\""},
        {R"({"prompt":"hi"})",
         "\"FAIL: invalid args `provider` for command `send_to_ai`: command send_to_ai missing "
         "required key provider\""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(to_json_compact(call("send_to_ai", row.args)), row.expected) << row.args;
    // Every send asks for at most 4096 tokens.
    EXPECT_EQ(Json::parse(server.requests().back().body)["max_tokens"], 4096);

    store.entries.erase("google");
    EXPECT_EQ(
        to_json_compact(call("send_to_ai", R"({"provider":"google","prompt":"hi"})")),
        R"({"success":false,"content":null,"error":"No API key set for Google AI. Please configure it in Settings.","model":"","provider":"Google AI"})");
}

TEST_F(AiCommandsTest, CompareKeepsRequestOrderWhileAnswersComeInAnother) {
    delayed = true;
    Json response = call("send_to_multiple_ai", R"({"prompt":"p","requests":[
        {"provider":"openai","model":null},{"provider":"anthropic"},["google",null]]})");

    // The answers arrived Google, Anthropic, OpenAI; the rows stand as asked.
    ASSERT_EQ(response["results"].size(), 3u);
    const char* expected[][3] = {{"OpenAI", "gpt-4o-mini", "openai:p"},
                                 {"Anthropic", "claude-sonnet-4-20250514", "anthropic:p"},
                                 {"Google AI", "gemini-2.5-flash", "google:p"}};
    for (int i = 0; i < 3; ++i) {
        const Json& row = response["results"][i];
        EXPECT_EQ(row["provider"], expected[i][0]);
        EXPECT_EQ(row["model"], expected[i][1]);
        EXPECT_EQ(row["content"], expected[i][2]);
        EXPECT_EQ(row["success"], true);
        EXPECT_TRUE(row["error"].is_null());
    }
    EXPECT_GE(response["results"][0]["elapsedMs"].get<std::uint64_t>(), 900u);
    EXPECT_GE(response["results"][1]["elapsedMs"].get<std::uint64_t>(), 600u);
    EXPECT_EQ(response["prompt"], "p");
    // At the same time: all three were asked before any answered.
    EXPECT_GE(response["totalElapsedMs"].get<std::uint64_t>(), 900u);
    {
        std::lock_guard lock(gate_mutex);
        EXPECT_EQ(apart, 0) << "providers were asked one after the other";
    }
    // Key order of the rows and of the whole.
    EXPECT_EQ(to_json_compact(Json(response["results"][0].items().begin().key())), R"("provider")");
    std::string keys;
    for (auto& [key, value] : response["results"][2].items()) keys += key + ",";
    EXPECT_EQ(keys, "provider,model,success,content,error,elapsedMs,");
}

TEST_F(AiCommandsTest, CompareRows) {
    store.entries.erase("anthropic");
    Json response = call("send_to_multiple_ai", R"({"prompt":"p","requests":[
        {"provider":"google","model":""},{"provider":"OpenAI","model":"gpt-x"},
        {"provider":"openai "},{"provider":"anthropic"},{"provider":"google","unknown":1}]})");
    const std::string expected =
        R"([{"provider":"Google AI","model":"","success":true,"content":"google:p","error":null},)"
        R"({"provider":"OpenAI","model":"gpt-x","success":true,"content":"openai:p","error":null},)"
        R"({"provider":"openai ","model":"","success":false,"content":null,"error":"Unknown provider"},)"
        R"({"provider":"Anthropic","model":"","success":false,"content":null,"error":"No API key set for Anthropic"},)"
        R"({"provider":"Google AI","model":"gemini-2.5-flash","success":true,"content":"google:p","error":null}])";
    Json rows = response["results"];
    for (Json& row : rows) row.erase("elapsedMs");
    EXPECT_EQ(to_json_compact(rows), expected);
    // The empty model went out as it was (requests arrive in any order).
    const auto requests = server.requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const RecordedRequest& r) {
                                return r.path == "/v1beta/models/:generateContent";
                            }),
              1);

    Json empty = call("send_to_multiple_ai", R"({"prompt":"p","requests":[]})");
    EXPECT_EQ(empty["results"], Json::array());
    EXPECT_LT(empty["totalElapsedMs"].get<std::uint64_t>(), 100u);
}

// A store that breaks down for one account: the task of that row does not end normally.
class BrokenStore : public modules::api_keys::MemoryCredentialStore {
  public:
    Lookup read(const std::string& account) override {
        if (account == "anthropic") throw std::runtime_error("store exploded");
        return MemoryCredentialStore::read(account);
    }
};

TEST_F(AiCommandsTest, ATaskThatFailsStandsLast) {
    BrokenStore broken;
    broken.entries = store.entries;
    services.credentials = &broken;
    Json response = call("send_to_multiple_ai", R"({"prompt":"p","requests":[
        {"provider":"anthropic"},{"provider":"openai"}]})");
    ASSERT_EQ(response["results"].size(), 2u);
    EXPECT_EQ(response["results"][0]["provider"], "OpenAI");
    EXPECT_EQ(
        to_json_compact(response["results"][1]),
        R"({"provider":"Unknown","model":"","success":false,"content":null,"error":"Task failed: store exploded","elapsedMs":0})");
}

// A store that counts its reads: a locked keyring asks for its password on each one.
class CountingStore : public modules::api_keys::MemoryCredentialStore {
  public:
    Lookup read(const std::string& account) override {
        ++reads;
        return MemoryCredentialStore::read(account);
    }
    std::atomic<int> reads = 0;
};

TEST_F(AiCommandsTest, CompareReadsTheKeysOnceAndSaysWhyTheKeyringGaveNone) {
    const std::string requests = R"({"prompt":"p","requests":[{"provider":"openai"},
        {"provider":"anthropic"},{"provider":"google"},{"provider":"openai","model":"gpt-x"}]})";
    CountingStore counting;
    counting.entries = store.entries;
    services.credentials = &counting;

    // Unlocked: one read a provider, before any task; every row answered.
    Json open = call("send_to_multiple_ai", requests);
    EXPECT_EQ(counting.reads, 3);
    for (const Json& row : open["results"]) {
        EXPECT_EQ(row["success"], true) << row;
        EXPECT_FALSE(row.contains("code")) << row;
    }

    // Locked, the prompt dismissed: asked once for all, and every row says so.
    counting.reads = 0;
    counting.fail_with = modules::api_keys::StoreFailure{
        "keyring_locked", "the keyring was not unlocked: the password prompt was dismissed"};
    Json locked = call("send_to_multiple_ai", requests);
    EXPECT_EQ(counting.reads, 1);
    ASSERT_EQ(locked["results"].size(), 4u);
    for (const Json& row : locked["results"]) {
        EXPECT_EQ(row["error"],
                  "Could not read the keyring: the keyring was not unlocked: the password "
                  "prompt was dismissed")
            << row;
        EXPECT_EQ(row["code"], "keyring_locked") << row;
        EXPECT_EQ(row["store_error"],
                  "the keyring was not unlocked: the password prompt was dismissed")
            << row;
    }
    EXPECT_EQ(server.requests().size(), 4u);  // only the unlocked round went out

    // A single send says the same.
    Json sent = call("send_to_ai", R"({"provider":"google","prompt":"hi"})");
    EXPECT_EQ(sent["code"], "keyring_locked");
    EXPECT_EQ(sent["error"],
              "Could not read the keyring: the keyring was not unlocked: the password prompt "
              "was dismissed");
    EXPECT_EQ(sent["store_error"],
              "the keyring was not unlocked: the password prompt was dismissed");
}

// A keyring that gives its first key and then fails, as one that locks again in the middle
// of a listing, its password prompt dismissed.
class FailingAfterFirstStore : public modules::api_keys::MemoryCredentialStore {
  public:
    Lookup read(const std::string& account) override {
        if (++reads > 1)
            return {std::nullopt, modules::api_keys::StoreFailure{"keyring_locked", "dismissed"}};
        return MemoryCredentialStore::read(account);
    }
    std::atomic<int> reads = 0;
};

// A comparison that the page sends with the keys of a listing in which the keyring failed:
// each provider goes out with the key that listing read for it, from the keyring or the key
// file, and the keyring is not asked again, which would show its password prompt twice.
TEST_F(AiCommandsTest, CompareWithTheKeysOfAListingAsksNoKeyring) {
    std::filesystem::create_directories(data.path() / "tovali-xel");
    testing_support::write_bytes(
        (data.path() / "tovali-xel" / "api_keys.dat").string(),
        R"({"keys":{"google":")" + modules::api_keys::encode_stored_key("file-g") + R"("}})");
    FailingAfterFirstStore keyring;
    keyring.entries = store.entries;
    services.credentials = &keyring;
    const std::string requests = R"("requests":[{"provider":"openai"},{"provider":"google"}])";
    auto sent_keys = [&] {
        std::vector<std::string> sent;
        for (const RecordedRequest& request : server.requests())
            sent.push_back(request.header("Authorization").value_or(request.query));
        std::sort(sent.begin(), sent.end());
        return sent;
    };

    // OpenAI's key from the keyring, then the failure: Google's from the key file.
    Json rows = call("list_api_keys", "{}");
    EXPECT_EQ(keyring.reads, 2);
    EXPECT_EQ(rows[0]["is_set"], true);
    EXPECT_FALSE(rows[0].contains("listing")) << rows[0];
    ASSERT_TRUE(rows[2].contains("listing")) << rows[2];
    EXPECT_EQ(rows[1]["listing"], rows[2]["listing"]);
    const std::string listing = rows[2]["listing"].dump();

    Json sent = call("send_to_multiple_ai",
                     R"({"prompt":"p","listing":)" + listing + "," + requests + "}")["results"];
    EXPECT_EQ(keyring.reads, 2);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["content"], "openai:p");
    EXPECT_EQ(sent[1]["content"], "google:p");
    EXPECT_EQ(sent_keys(), (std::vector<std::string>{"Bearer key-o", "key=file-g"}));

    // The keys went with that comparison, and a listing that read the keyring keeps none:
    // a comparison naming a listing that is gone reads the key file alone.
    for (bool listed_again : {false, true}) {
        if (listed_again) {
            keyring.reads = -100;
            call("list_api_keys", "{}");
            keyring.reads = 2;
        }
        sent = call("send_to_multiple_ai",
                    R"({"prompt":"p","listing":)" + listing + "," + requests + "}")["results"];
        EXPECT_EQ(keyring.reads, 2) << listed_again;
        EXPECT_EQ(sent[0]["error"], "No API key set for OpenAI") << listed_again;
        EXPECT_EQ(sent[1]["content"], "google:p") << listed_again;
    }

    // Without a listing, or with null, the keyring is asked first (until it fails).
    for (const char* none : {"", R"("listing":null,)"}) {
        keyring.reads = 0;
        sent = call("send_to_multiple_ai",
                    std::string(R"({"prompt":"p",)") + none + requests + "}")["results"];
        EXPECT_EQ(keyring.reads, 2) << none;
        EXPECT_EQ(sent[0]["content"], "openai:p") << none;
    }
}

TEST_F(AiCommandsTest, CompareRequestArguments) {
    const std::string prefix = "FAIL: invalid args `requests` for command `send_to_multiple_ai`: ";
    const std::pair<std::string, std::string> rows[] = {
        {R"({"prompt":"p"})",
         "FAIL: invalid args `requests` for command `send_to_multiple_ai`: command "
         "send_to_multiple_ai missing required key requests"},
        {R"({"prompt":"p","requests":{}})", prefix + "invalid type: map, expected a sequence"},
        {R"({"prompt":"p","requests":[{"model":"m"}]})", prefix + "missing field `provider`"},
        {R"({"prompt":"p","requests":[{"provider":5}]})",
         prefix + "invalid type: integer `5`, expected a string"},
        {R"({"prompt":"p","requests":[{"provider":"openai","model":true}]})",
         prefix + "invalid type: boolean `true`, expected a string"},
        {R"({"prompt":"p","requests":[["google"]]})",
         prefix + "invalid length 1, expected struct AiCompareRequest with 2 elements"},
        {R"({"prompt":"p","requests":["google"]})",
         prefix + "invalid type: string \"google\", expected struct AiCompareRequest"},
        {R"({"requests":[]})",
         "FAIL: invalid args `prompt` for command `send_to_multiple_ai`: command "
         "send_to_multiple_ai missing required key prompt"},
        {R"({"prompt":"p","requests":[],"listing":"3"})",
         "FAIL: invalid args `listing` for command `send_to_multiple_ai`: invalid type: "
         "string \"3\", expected u64"},
        {R"({"prompt":"p","requests":[],"listing":-1})",
         "FAIL: invalid args `listing` for command `send_to_multiple_ai`: invalid value: "
         "integer `-1`, expected u64"},
    };
    for (const auto& [args, failure] : rows)
        EXPECT_EQ(call("send_to_multiple_ai", args), failure) << args;
    EXPECT_TRUE(server.requests().empty());
}

// ---- Text analysis ---------------------------------------------------------------------

TEST(TextAnalysis, PromptTemplates) {
    const std::string english = generate_analysis_prompt(" a \"quoted\" text", "en");
    EXPECT_EQ(english.size(), 229u + 16u + 1u);
    EXPECT_TRUE(english.starts_with("Analyze this text and return JSON only.\nAssign types:\n"));
    EXPECT_TRUE(english.ends_with("...]\n\nText: \" a \"quoted\" text\""));
    const std::string japanese = generate_analysis_prompt("テキスト", "ja");
    EXPECT_EQ(japanese.size(), 411u + 12u + 1u);
    EXPECT_TRUE(japanese.ends_with("\n\nテキスト: \"テキスト\""));
    EXPECT_NE(japanese.find(
                  "- particle: 助詞 (が、を、に、で、と、へ、の、も、は、か、から、まで、より)\n"),
              std::string::npos);
    // Only exactly "ja" takes the Japanese template.
    for (const char* locale : {"JA", "ja-JP", "en", "fr", ""}) {
        EXPECT_EQ(generate_analysis_prompt("x", locale), generate_analysis_prompt("x", "en"));
    }
}

TEST(TextAnalysis, TokensFromAnswers) {
    const std::string two =
        R"([{"text":"猫","type":"noun"},{"text":"が","type":"particle","reading":"ga"}])";
    struct Row {
        std::string answer;
        std::string expected;  // tokens as JSON, or the failure text
    };
    const Row rows[] = {
        {two, R"([{"text":"猫","type":"noun"},{"text":"が","type":"particle"}])"},
        {"  \n" + two + "\n", R"([{"text":"猫","type":"noun"},{"text":"が","type":"particle"}])"},
        {"[]", "[]"},
        {"```json\n" + two + "\n```",
         R"([{"text":"猫","type":"noun"},{"text":"が","type":"particle"}])"},
        {"Here you go: " + two + " Hope it helps.",
         R"([{"text":"猫","type":"noun"},{"text":"が","type":"particle"}])"},
        {R"([{"text":"big","type":"adjective"}])", R"([{"text":"big","type":"adjective"}])"},
        {"no array here", "No JSON array found"},
        {"Tokens: [ never closed", "No closing bracket found"},
        // An answer that starts with "[" is read whole.
        {"[ never closed", "Failed to parse JSON: expected ident at line 1 column 4"},
        // Starts with the array and goes on: the whole answer is read.
        {two + " that is all", "Failed to parse JSON: trailing characters at line 1 column 80"},
        // The last "]" before the first "[": nothing to read.
        {"] then [", "Failed to parse JSON: EOF while parsing a value at line 1 column 0"},
        {R"([{"text":"a"}])", "Failed to parse JSON: missing field `type` at line 1 column 13"},
        {R"([{"text":1,"type":"noun"}])",
         "Failed to parse JSON: invalid type: integer `1`, expected a string at line 1 column 10"},
        {R"(["a"])",
         "Failed to parse JSON: invalid type: string \"a\", expected struct MorphemeToken at line "
         "1 column 4"},
    };
    for (const Row& row : rows) {
        ParsedTokens parsed = parse_tokens_from_response(row.answer);
        if (parsed.tokens) {
            Json tokens = Json::array();
            for (const auto& token : *parsed.tokens)
                tokens.push_back(modules::ai_client::to_json(token));
            EXPECT_EQ(to_json_compact(tokens), row.expected) << row.answer;
        } else {
            EXPECT_EQ(parsed.error, row.expected) << row.answer;
        }
    }
}

TEST_F(AiCommandsTest, AnalyzeText) {
    // The provider answers with a fenced array around whatever it was asked.
    FakeProviderServer tokens([](const RecordedRequest&) {
        FakeReply reply;
        reply.body =
            Json{{"content", {{{"text", "```json\n[{\"text\":\"cat\",\"type\":\"noun\"}]\n```"}}}}}
                .dump();
        return reply;
    });
    services.client.endpoints.anthropic = tokens.base_url();
    EXPECT_EQ(
        to_json_compact(call("analyze_text_with_ai",
                             R"({"provider":"Anthropic","text":" cat","locale":"ja"})")),
        R"({"success":true,"tokens":[{"text":"cat","type":"noun"}],"error":null,"provider":"Anthropic"})");
    const Json sent = Json::parse(tokens.requests().at(0).body);
    EXPECT_EQ(sent["max_tokens"], 2048);
    EXPECT_EQ(sent["model"], "claude-sonnet-4-20250514");
    EXPECT_EQ(sent["messages"][0]["content"], generate_analysis_prompt(" cat", "ja"));

    struct Row {
        std::string args, expected;
    };
    store.entries.erase("anthropic");
    const Row rows[] = {
        // The text is checked first.
        {R"({"provider":"nope","text":" \n ","locale":"en"})",
         R"({"success":false,"tokens":null,"error":"Text is empty","provider":"nope"})"},
        {R"({"provider":"Custom","text":"x","locale":"en"})",
         R"({"success":false,"tokens":null,"error":"Unknown provider: Custom","provider":"Custom"})"},
        {R"({"provider":"anthropic","text":"x","locale":"en"})",
         R"({"success":false,"tokens":null,"error":"No API key set for Anthropic. Please configure it in Settings.","provider":"Anthropic"})"},
        // The generic fake answers "openai:<prompt>", which holds the prompt's own brackets.
        {R"({"provider":"openai","text":"x","locale":"en"})",
         R"({"success":false,"tokens":null,"error":"Failed to parse JSON: expected value at line 1 column 36","provider":"OpenAI"})"},
        {R"({"provider":"openai","text":"x"})",
         "\"FAIL: invalid args `locale` for command `analyze_text_with_ai`: command "
         "analyze_text_with_ai missing required key locale\""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(to_json_compact(call("analyze_text_with_ai", row.args)), row.expected)
            << row.args;
    }
}

}  // namespace
}  // namespace tovali::commands
