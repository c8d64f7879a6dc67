// The API-key store against a fake credential store and a key file in a folder of the test,
// and the Secret Service client when there is no service or it never answers.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "modules/api_keys/api_keys.h"
#include "modules/api_keys/secret_service_store.h"
#include "project_fixtures.h"

namespace tovali::modules::api_keys {
namespace {

using testing_support::read_bytes;
using testing_support::TempFolder;
using testing_support::write_bytes;

class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// A data directory of the test's own, and the key file in it.
class KeyStoreTest : public testing::Test {
  protected:
    std::string key_file() const { return (data.path() / "tovali-xel" / "api_keys.dat").string(); }

    void write_key_file(const std::string& text) {
        std::filesystem::create_directories(data.path() / "tovali-xel");
        write_bytes(key_file(), text);
    }

    TempFolder data;
    ScopedEnv xdg{"XDG_DATA_HOME", data.path().c_str()};
    MemoryCredentialStore store;
};

TEST(ApiKeys, ProvidersFromTheirArgument) {
    struct Row {
        std::string argument, key_name, display_name, json;
    };
    const Row rows[] = {
        {"openai", "openai", "OpenAI", R"("OpenAI")"},
        {"OpenAI", "openai", "OpenAI", R"("OpenAI")"},
        {"oPeNaI", "openai", "OpenAI", R"("OpenAI")"},
        {"anthropic", "anthropic", "Anthropic", R"("Anthropic")"},
        // Listed as "Google", saved as "Google AI".
        {"GOOGLE", "google", "Google AI", R"("Google")"},
        // Nothing is trimmed: a leading space makes a custom provider.
        {" openai", "custom__openai", " openai", R"({"Custom":" openai"})"},
        {"My Provider", "custom_my_provider", "my provider", R"({"Custom":"my provider"})"},
        {"", "custom_", "", R"({"Custom":""})"},
        // Full Unicode lower-casing.
        {"ÉCOLE Ω", "custom_école_ω", "école ω", R"({"Custom":"école ω"})"},
    };
    for (const Row& row : rows) {
        AiProvider provider = parse_provider(row.argument);
        EXPECT_EQ(provider.key_name(), row.key_name) << row.argument;
        EXPECT_EQ(provider.display_name(), row.display_name) << row.argument;
        EXPECT_EQ(to_json_compact(to_json(provider)), row.json) << row.argument;
    }
}

TEST(ApiKeys, Masking) {
    const std::pair<std::string, std::string> rows[] = {
        {"", ""},
        {"abc", "***"},
        {"12345678", "********"},
        // Nine characters: the middle one is hidden.
        {"123456789", "1234...6789"},
        {"sk-proj-abcdefghijklmnop", "sk-p...mnop"},
        // Characters, not bytes.
        {"日本語", "***"},
        {"鍵鍵鍵鍵鍵鍵鍵鍵鍵", "鍵鍵鍵鍵...鍵鍵鍵鍵"},
    };
    for (const auto& [key, masked] : rows) EXPECT_EQ(mask_api_key(key), masked) << key;
}

TEST(ApiKeys, KeyFileValuesDecode) {
    // Round trips, padding included.
    for (const std::string& key : std::vector<std::string>{"", "a", "ab", "abc", "sk-1234567890",
                                                           "日本語の鍵", std::string(150, 'x')}) {
        EXPECT_EQ(decode_stored_key(encode_stored_key(key)), key) << key;
    }
    const std::string encoded = encode_stored_key("sk-abcdef");  // 12 characters, no padding
    ASSERT_EQ(encoded.size(), 12u);
    struct Row {
        std::string value;
        std::optional<std::string> key;
    };
    const Row rows[] = {
        // "=" counts nowhere, wherever it stands.
        {"==" + encoded.substr(0, 5) + "=" + encoded.substr(5) + "=", "sk-abcdef"},
        // A final group of one character is ignored, whatever it is.
        {encoded + "A", "sk-abcdef"},
        {encoded + " ", "sk-abcdef"},
        // A character outside the alphabet in a decoded group: no key.
        {encoded.substr(0, 4) + " " + encoded.substr(5), std::nullopt},
        {encoded.substr(0, 8) + "\n" + encoded.substr(8), std::nullopt},
        {encoded.substr(0, 4) + "-" + encoded.substr(5), std::nullopt},
        // Bytes that are not UTF-8 once unscrambled: no key.
        {encode_stored_key("ok").substr(0, 2) + "//", std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(decode_stored_key(row.value), row.key) << row.value;
}

TEST_F(KeyStoreTest, SaveListGetDelete) {
    EXPECT_EQ(get_api_key(store, parse_provider("openai")), std::nullopt);

    ApiKeyResult saved = save_api_key(store, parse_provider("Google"), " sk-google-123456 ");
    EXPECT_TRUE(saved.success);
    EXPECT_EQ(saved.message, "Google AI API key saved successfully");
    // Stored exactly as received, in the credential store only.
    EXPECT_EQ(store.entries.at("google"), " sk-google-123456 ");
    EXPECT_FALSE(std::filesystem::exists(key_file()));

    Json rows = Json::array();
    for (const ApiKeyEntry& entry : list_api_keys(store)) rows.push_back(to_json(entry));
    EXPECT_EQ(to_json_compact(rows),
              R"([{"provider":"OpenAI","is_set":false,"masked_key":null},)"
              R"({"provider":"Anthropic","is_set":false,"masked_key":null},)"
              R"({"provider":"Google","is_set":true,"masked_key":" sk-...456 "}])");

    // Custom providers are stored but never listed.
    EXPECT_TRUE(save_api_key(store, parse_provider("Mine"), "k").success);
    EXPECT_EQ(list_api_keys(store).size(), 3u);
    // An empty key is a key like any other.
    EXPECT_EQ(save_api_key(store, parse_provider(""), "").message, " API key saved successfully");
    EXPECT_EQ(get_api_key(store, parse_provider("")), "");

    ApiKeyResult deleted = delete_api_key(store, parse_provider("google"));
    EXPECT_TRUE(deleted.success);
    EXPECT_EQ(deleted.message, "Google AI API key deleted successfully");
    EXPECT_EQ(get_api_key(store, parse_provider("google")), std::nullopt);
    deleted = delete_api_key(store, parse_provider("google"));
    EXPECT_TRUE(deleted.success);
    EXPECT_EQ(deleted.message, "No API key was set for this provider");
}

TEST_F(KeyStoreTest, KeysWithControlCharactersAreRefused) {
    for (const char* key : {"sk-1\nX-Injected: yes", "sk\r", "a\tb", "\x7f", "sk\x01"}) {
        ApiKeyResult result = save_api_key(store, parse_provider("openai"), key);
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.message, "the key contains a line break or another control character");
    }
    EXPECT_TRUE(store.entries.empty());
}

TEST_F(KeyStoreTest, TheKeyFileIsReadForNamesTheStoreLacks) {
    write_key_file("{\n  \"keys\": {\n    \"anthropic\": \"" + encode_stored_key("file-anthropic") +
                   "\",\n    \"openai\": \"" + encode_stored_key("file-openai") +
                   "\",\n    \"custom_x\": \"" + encode_stored_key("file-x") +
                   "\"\n  },\n  \"other\": [1]\n}");
    store.entries["openai"] = "store-openai";
    // The store wins; the file answers for the rest.
    EXPECT_EQ(get_api_key(store, parse_provider("openai")), "store-openai");
    EXPECT_EQ(get_api_key(store, parse_provider("anthropic")), "file-anthropic");
    EXPECT_EQ(get_api_key(store, parse_provider("X")), "file-x");
    EXPECT_EQ(list_api_keys(store)[1].masked_key, "file...opic");

    // Saving moves the name out of the file; the other members stay as they were.
    EXPECT_TRUE(save_api_key(store, parse_provider("openai"), "new").success);
    EXPECT_EQ(read_bytes(key_file()),
              "{\n  \"keys\": {\n    \"anthropic\": \"" + encode_stored_key("file-anthropic") +
                  "\",\n    \"custom_x\": \"" + encode_stored_key("file-x") + "\"\n  }\n}");
    // Written for its owner alone.
    struct stat status;
    ASSERT_EQ(::stat(key_file().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);

    // Deleting a name held only by the file removes it there.
    ApiKeyResult deleted = delete_api_key(store, parse_provider("anthropic"));
    EXPECT_EQ(deleted.message, "Anthropic API key deleted successfully");
    EXPECT_TRUE(delete_api_key(store, parse_provider("x")).success);
    EXPECT_EQ(read_bytes(key_file()), "{\n  \"keys\": {}\n}");
    EXPECT_EQ(get_api_key(store, parse_provider("anthropic")), std::nullopt);
}

TEST_F(KeyStoreTest, UnreadableKeyFilesCountAsEmptyAndStayUntouched) {
    struct Row {
        std::string file;
        std::string message;  // the line on standard error
    };
    const std::string secret = encode_stored_key("very-secret-key");
    const Row rows[] = {
        {R"({"other":{}})",
         "Failed to parse keys file: missing field `keys` at line 1 column 12\n"},
        {R"({"keys":{},"keys":{}})",
         "Failed to parse keys file: duplicate field `keys` at line 1 column 17\n"},
        {R"({"keys":{"openai":5}})",
         "Failed to parse keys file: invalid type: integer, expected a string at line 1 column "
         "19\n"},
        // A misplaced value is named by its kind only: it may be a key.
        {R"({"keys":")" + secret + R"("})",
         "Failed to parse keys file: invalid type: string, expected a map at line 1 column 30\n"},
        {R"({"keys":{}} x)",
         "Failed to parse keys file: trailing characters at line 1 column 13\n"},
        {"\xff", "Failed to read keys file: stream did not contain valid UTF-8\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        write_key_file(row.file);
        testing::internal::CaptureStderr();
        EXPECT_EQ(get_api_key(store, parse_provider("openai")), std::nullopt);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), row.message);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(save_api_key(store, parse_provider("openai"), "k").success);
        EXPECT_TRUE(delete_api_key(store, parse_provider("openai")).success);
        const std::string output = testing::internal::GetCapturedStderr();
        EXPECT_EQ(output.find("very-secret"), std::string::npos);
        EXPECT_EQ(read_bytes(key_file()), row.file);
    }
}

TEST_F(KeyStoreTest, StoreFailures) {
    write_key_file(R"({"keys":{"openai":")" + encode_stored_key("from-file") + R"("}})");
    store.entries["openai"] = "in-store";
    store.fail_with =
        StoreFailure{"keyring_locked", "Cannot create an item in a locked collection"};
    // Lookups fall back on the file.
    EXPECT_EQ(get_api_key(store, parse_provider("openai")), "from-file");
    ApiKeyResult saved = save_api_key(store, parse_provider("openai"), "k");
    EXPECT_FALSE(saved.success);
    EXPECT_EQ(saved.message,
              "Failed to save API key: Cannot create an item in a locked collection");
    // The page words the failure from its code and the store's own sentence; the message
    // stays for logs.
    EXPECT_EQ(to_json_compact(to_json(saved)),
              R"({"success":false,"message":"Failed to save API key: Cannot create an item in )"
              R"(a locked collection","code":"keyring_locked","store_error":"Cannot create an )"
              R"(item in a locked collection"})");
    ApiKeyResult deleted = delete_api_key(store, parse_provider("openai"));
    EXPECT_FALSE(deleted.success);
    EXPECT_EQ(deleted.message,
              "Failed to delete API key: Cannot create an item in a locked collection");
    EXPECT_EQ(deleted.store_error, store.fail_with);
    // Nothing else changed.
    EXPECT_EQ(get_api_key(store, parse_provider("openai")), "from-file");
    // Results without a store failure carry no code.
    store.fail_with.reset();
    EXPECT_EQ(to_json_compact(to_json(save_api_key(store, parse_provider("google"), "k"))),
              R"({"success":true,"message":"Google AI API key saved successfully"})");
}

// A store that fails once (a dismissed password prompt, say) is not asked for the later rows
// of the same listing, which would prompt again for each; every row says why, and keys of
// the file are still shown.
TEST_F(KeyStoreTest, AListingAsksAFailingStoreOnce) {
    struct CountingStore : MemoryCredentialStore {
        Lookup read(const std::string& account) override {
            ++reads;
            return MemoryCredentialStore::read(account);
        }
        int reads = 0;
    } counting;
    write_key_file(R"({"keys":{"google":")" + encode_stored_key("file-google-key") + R"("}})");
    counting.fail_with = StoreFailure{
        "keyring_locked", "the keyring was not unlocked: the password prompt was dismissed"};
    Json rows = Json::array();
    for (const ApiKeyEntry& entry : list_api_keys(counting)) rows.push_back(to_json(entry));
    EXPECT_EQ(counting.reads, 1);
    const std::string why = R"("store_error":"the keyring was not unlocked: the password )"
                            R"(prompt was dismissed","store_error_code":"keyring_locked"})";
    EXPECT_EQ(to_json_compact(rows),
              R"([{"provider":"OpenAI","is_set":false,"masked_key":null,)" + why +
                  R"(,{"provider":"Anthropic","is_set":false,"masked_key":null,)" + why +
                  R"(,{"provider":"Google","is_set":true,"masked_key":"file...-key",)" + why + "]");
    // The next listing asks again.
    counting.fail_with.reset();
    counting.entries["openai"] = "sk-store-0123456789";
    EXPECT_EQ(list_api_keys(counting)[0].masked_key, "sk-s...6789");
    EXPECT_EQ(counting.reads, 4);
}

TEST_F(KeyStoreTest, NoDataDirectory) {
    // The data directory lies under a regular file: its folder cannot be made.
    write_bytes((data.path() / "file").string(), "x");
    ScopedEnv xdg_file("XDG_DATA_HOME", (data.path() / "file").c_str());
    testing::internal::CaptureStderr();
    EXPECT_EQ(get_api_key(store, parse_provider("openai")), std::nullopt);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Failed to get keys path: Failed to create app directory: Not a directory (os "
              "error 20)\n");
    // Saving needs no file when the file holds nothing to move.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(save_api_key(store, parse_provider("openai"), "k").success);
    testing::internal::GetCapturedStderr();
}

// ---- The Secret Service client ---------------------------------------------------------

TEST_F(KeyStoreTest, WithoutASecretServiceThereIsNoKeyAndSavingFails) {
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tovali-test-bus");
    ScopedEnv display("DISPLAY", nullptr);
    SecretServiceStore secrets;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(get_api_key(secrets, parse_provider("openai")), std::nullopt);
    EXPECT_FALSE(list_api_keys(secrets)[0].is_set);
    ApiKeyResult saved = save_api_key(secrets, parse_provider("openai"), "k");
    EXPECT_FALSE(saved.success);
    EXPECT_TRUE(saved.message.starts_with("Failed to save API key: ")) << saved.message;
    EXPECT_GT(saved.message.size(), std::string("Failed to save API key: ").size());
    EXPECT_EQ(saved.store_error.value_or(StoreFailure{}).code, "no_service");
    EXPECT_EQ(list_api_keys(secrets)[0].store_error.value_or(StoreFailure{}).code, "no_service");
    EXPECT_FALSE(delete_api_key(secrets, parse_provider("openai")).success);
    // Fast: no call waited for its deadline (the margin is for a loaded machine).
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST_F(KeyStoreTest, ASecretServiceThatNeverAnswersMeetsTheDeadline) {
    // A bus socket that accepts connections and never says a word.
    const std::string socket_path = (data.path() / "silent-bus").string();
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket_path).c_str());
    ScopedEnv display("DISPLAY", nullptr);

    SecretServiceStore secrets(std::chrono::milliseconds(300));
    const auto started = std::chrono::steady_clock::now();
    CredentialStore::Lookup lookup = secrets.read("openai");
    EXPECT_EQ(lookup.secret, std::nullopt);
    const StoreFailure silent{"no_answer", "the credential store did not answer within 300 ms"};
    EXPECT_EQ(lookup.error, silent);
    EXPECT_EQ(secrets.write("openai", "k"), silent);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(6));
    ::close(listener);
}

// Against a real Secret Service: run by tests/secret_service/run.sh inside a private D-Bus
// session with gnome-keyring, which sets TOVALI_REAL_SECRET_SERVICE.
TEST_F(KeyStoreTest, RealSecretService) {
    if (!std::getenv("TOVALI_REAL_SECRET_SERVICE")) GTEST_SKIP() << "needs a private keyring";
    SecretServiceStore secrets;
    ASSERT_TRUE(save_api_key(secrets, parse_provider("openai"), "sk-real-0123456789").success);
    ASSERT_TRUE(save_api_key(secrets, parse_provider("openai"), "sk-real-9876543210").success);
    EXPECT_EQ(get_api_key(secrets, parse_provider("OpenAI")), "sk-real-9876543210");
    EXPECT_EQ(list_api_keys(secrets)[0].masked_key, "sk-r...3210");
    EXPECT_FALSE(list_api_keys(secrets)[1].is_set);
    // The entry is the service's and the provider's, as other tools see it.
    std::string seen;
    if (FILE* tool = ::popen("secret-tool lookup service tovali-xel account openai", "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, tool)) seen += buffer;
        ::pclose(tool);
    }
    EXPECT_EQ(seen, "sk-real-9876543210");
    ApiKeyResult deleted = delete_api_key(secrets, parse_provider("openai"));
    EXPECT_EQ(deleted.message, "OpenAI API key deleted successfully");
    EXPECT_EQ(get_api_key(secrets, parse_provider("openai")), std::nullopt);
    EXPECT_EQ(delete_api_key(secrets, parse_provider("openai")).message,
              "No API key was set for this provider");
    EXPECT_FALSE(std::filesystem::exists(key_file()));
}

// The keyring daemon restarts while the program holds its connection (an update, a crash,
// a new login): every call after a restart must reach the new daemon, not keep failing with
// "The session wrapping the secret does not exist" until the program restarts.
TEST_F(KeyStoreTest, RealSecretServiceRestarted) {
    const char* restart = std::getenv("TOVALI_RESTART_SECRET_SERVICE");
    if (!restart) GTEST_SKIP() << "needs a private keyring that it may restart";
    SecretServiceStore secrets;
    const AiProvider google = parse_provider("google");
    ASSERT_TRUE(save_api_key(secrets, google, "AIza-before-0123456789").success);

    struct Row {
        std::string step;
        std::function<std::string()> run;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"save", [&] { return save_api_key(secrets, google, "AIza-after-0123456789").message; },
         "Google AI API key saved successfully"},
        {"read", [&] { return get_api_key(secrets, google).value_or("(none)"); },
         "AIza-after-0123456789"},
        {"delete", [&] { return delete_api_key(secrets, google).message; },
         "Google AI API key deleted successfully"},
        {"read a deleted key", [&] { return get_api_key(secrets, google).value_or("(none)"); },
         "(none)"},
    };
    for (const Row& row : rows) {
        ASSERT_EQ(std::system(restart), 0) << "restarting the keyring before: " << row.step;
        EXPECT_EQ(row.run(), row.expected) << row.step;
    }
}

}  // namespace
}  // namespace tovali::modules::api_keys
