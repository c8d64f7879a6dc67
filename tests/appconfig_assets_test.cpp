#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <set>
#include <string>

#include "appconfig/app_context.h"
#include "appconfig/asset_server.h"
#include "appconfig/mime_types.h"

namespace tovali::appconfig {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

TEST(AssetPath, RequestPathIsNormalisedBeforeLookup) {
    struct Row {
        std::string url_path;
        std::string expected;
    };
    const Row rows[] = {
        {"", "index.html"},                                // bare address serves the page
        {"/", "index.html"},                               // ... also with a slash
        {"/css/common.css/", "css/common.css"},            // one trailing slash dropped
        {"/css//", "css/"},                                // ... but only one
        {"//", ""},                                        // slash dropped, then the leading one
        {"/js%2Fmain.js", "js/main.js"},                   // encoded separator decoded
        {"/a%41%6a", "aAj"},                               // both hex cases
        {"/a%zz", "a%zz"},                                 // bad escape kept, not a crash
        {"/a%2", "a%2"},                                   // truncated escape at the end
        {"/%", "%"},                                       // lone percent
        {"/%E3%81%82.js", "\xE3\x81\x82.js"},              // UTF-8 decoded
        {"/%FF.js", kFffd + ".js"},                        // invalid byte replaced
        {"/%E3%81.js", kFffd + ".js"},                     // truncated sequence: one replacement
        {"/%C0%AF", kFffd + kFffd},                        // overlong form refused
        {"/%ED%A0%80", kFffd + kFffd + kFffd},             // surrogate refused
        {"/%F4%90%80%80", kFffd + kFffd + kFffd + kFffd},  // above U+10FFFF refused
        {"/a%00b", std::string("a\0b", 3)},                // NUL survives as a byte
        {"/../etc/passwd", "../etc/passwd"},               // no path resolution happens here
    };
    for (const Row& row : rows) {
        EXPECT_EQ(request_path(row.url_path), row.expected) << row.url_path;
    }
}

TEST(AssetPath, ResolvesWithFallbacks) {
    const std::set<std::string, std::less<>> keys = {
        "/index.html", "/css/common.css", "/js/ai-import.js", "/docs.html", "/guide/index.html",
    };
    const auto exists = [&](std::string_view key) { return keys.contains(key); };
    struct Row {
        std::string path;
        std::string expected;
    };
    const Row rows[] = {
        {"index.html", "/index.html"},
        {"css/common.css", "/css/common.css"},    // key gets its leading slash
        {"/css/common.css", "/css/common.css"},   // ... but not a second one
        {"js/ai-import.js", "/js/ai-import.js"},  // served though the page never loads it
        {"docs", "/docs.html"},                   // ".html" fallback
        {"guide", "/guide/index.html"},           // "/index.html" fallback
        {"js/missing.js", "/index.html"},         // unknown file: the page
        {"", "/index.html"},                      // from a request for "//"
        {"../index.html", "/index.html"},         // traversal is just an unknown key
    };
    for (const Row& row : rows) {
        EXPECT_EQ(resolve_asset_key(row.path, exists), row.expected) << row.path;
    }
    const auto none = [](std::string_view) { return false; };
    EXPECT_EQ(resolve_asset_key("index.html", none), std::nullopt);
}

TEST(AssetServe, BareAndUnknownPathsServeThePage) {
    const std::optional<std::string> page = embedded_file("/index.html");
    ASSERT_TRUE(page.has_value());
    const std::string hostile[] = {
        "",
        "/",
        "/index.html",
        "/no-such-script.js",
        "/../../etc/passwd",
        "/%00",
        "/%",
        "/%ff%fe",
        std::string("/a\0b", 4),
        "/" + std::string(100000, 'a'),
        "/" + std::string(3000, '%'),
    };
    for (const std::string& path : hostile) {
        const AssetResponse response = serve_asset(path);
        EXPECT_EQ(response.status, 200) << path.substr(0, 40);
        EXPECT_EQ(response.content_type, "text/html") << path.substr(0, 40);
        EXPECT_EQ(response.body, *page) << path.substr(0, 40);
    }
}

TEST(AssetServe, EveryFileIsFoundByItsPathInEachSpelling) {
    for (const std::string& key : embedded_keys()) {
        const std::optional<std::string> plain = embedded_file(key);
        ASSERT_TRUE(plain.has_value()) << key;
        std::string encoded = key;  // every "/" after the first percent-encoded
        for (std::size_t at = encoded.find('/', 1); at != std::string::npos;
             at = encoded.find('/', at + 3)) {
            encoded.replace(at, 1, "%2F");
        }
        for (const std::string& url : {key, key + "/", key.substr(1), encoded}) {
            const AssetResponse response = serve_asset(url);
            EXPECT_EQ(response.status, 200) << url;
            EXPECT_EQ(response.body, *plain) << url;
        }
        std::string expected_type;
        if (key.ends_with(".js")) expected_type = "text/javascript";
        if (key.ends_with(".css")) expected_type = "text/css";
        if (key.ends_with(".html")) expected_type = "text/html";
        if (!expected_type.empty()) {
            EXPECT_EQ(serve_asset(key).content_type, expected_type) << key;
        }
    }
}

TEST(AssetTable, KeysAreSortedUniqueAndHoldThePage) {
    const std::vector<std::string> keys = embedded_keys();
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));  // lookups bisect
    EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
    EXPECT_TRUE(std::binary_search(keys.begin(), keys.end(), "/index.html"));
    for (const std::string& key : keys) EXPECT_TRUE(key.starts_with("/")) << key;
    EXPECT_EQ(embedded_file("index.html"), std::nullopt);  // keys are exact
    EXPECT_EQ(embedded_file("/missing"), std::nullopt);
}

TEST(AssetMime, ContentShowsHtmlElseTheExtensionDecides) {
    struct Row {
        std::string content;
        std::string path;
        std::string expected;
    };
    const Row rows[] = {
        {"<!DOCTYPE html><html>", "x.js", "text/html"},        // page served for a script path
        {" \r\n\t<HTML lang=ja>", "x", "text/html"},           // whitespace and case ignored
        {"\xEF\xBB\xBF<!doctype html>", "x.js", "text/html"},  // byte order mark skipped
        {"<!-- c -->", "x.css", "text/html"},                  // a comment opens HTML too
        {"<htmlx>", "x.css", "text/css"},                      // tag must end at " " or ">"
        {"<html", "x.css", "text/css"},                        // nor at the end of the text
        {"body { color: red }", "x.css", "text/css"},
        {"let a = '<html>';", "x.js", "text/javascript"},      // tag not at the start
        {"", "X.JS", "text/javascript"},                       // extension case ignored
        {"<!-- drawn -->\n<svg/>", "x.svg", "image/svg+xml"},  // commented SVG is not HTML
        {"\x89PNG", "x.png", "image/png"},
        {"GIF89a", "x.gif", "image/gif"},
        {"ID3", "x.mp3", "audio/mpeg"},
        {"RIFF", "x.wav", "audio/wav"},
        {"", "x.cur", "image/x-icon"},
        {"{}", "x.json", "application/json"},
        {"{}", "x.html", "text/html"},
        {"data", "x.bin", "application/octet-stream"},
        {"data", "js", "application/octet-stream"},  // a name, not an extension
    };
    for (const Row& row : rows) {
        EXPECT_EQ(asset_mime_type(row.content, row.path), row.expected)
            << row.content << " / " << row.path;
    }
}

std::string sha256_source(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
    unsigned char base64[64];
    const int length = EVP_EncodeBlock(base64, digest, static_cast<int>(size));
    return "'sha256-" + std::string(reinterpret_cast<char*>(base64), length) + "'";
}

TEST(AssetDigest, EveryScriptCarriesTheDigestOfItsPlainBytes) {
    const auto digests = script_digests();
    std::size_t scripts = 0;
    for (const std::string& key : embedded_keys()) scripts += key.ends_with(".js") ? 1 : 0;
    EXPECT_EQ(digests.size(), scripts);  // one per ".js" file, none for other files
    if (digests.empty()) GTEST_SKIP() << "no scripts embedded";

    for (const auto& [key, digest] : digests) {
        EXPECT_TRUE(key.ends_with(".js")) << key;
        EXPECT_EQ(digest.size(), 53u) << key;
        EXPECT_EQ(digest, sha256_source(embedded_file(key).value())) << key;
    }
}

}  // namespace
}  // namespace tovali::appconfig
