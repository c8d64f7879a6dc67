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
    // The page as served: its scripts carry their digests.
    const std::string served = with_script_integrity(*page, "/index.html");
    for (const std::string& path : hostile) {
        const AssetResponse response = serve_asset(path);
        EXPECT_EQ(response.status, 200) << path.substr(0, 40);
        EXPECT_EQ(response.content_type, "text/html") << path.substr(0, 40);
        EXPECT_EQ(response.body, served) << path.substr(0, 40);
        EXPECT_EQ(response.content_security_policy, page_security_policy()) << path.substr(0, 40);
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
        // A page gets its policy and its scripts' digests; every other file is as stored.
        const bool page = key.ends_with(".html");
        const std::string body = page ? with_script_integrity(*plain, key) : *plain;
        for (const std::string& url : {key, key + "/", key.substr(1), encoded}) {
            const AssetResponse response = serve_asset(url);
            EXPECT_EQ(response.status, 200) << url;
            EXPECT_EQ(response.body, body) << url;
            EXPECT_EQ(response.content_security_policy.empty(), !page) << url;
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

// The page loads scripts only from the table, and each is checked against the digest the
// table carries: the policy lists the digests and nothing else for scripts.
TEST(AssetPolicy, PageScriptsAreOnlyTheTablesCheckedByTheirDigests) {
    const std::string policy = page_security_policy();
    EXPECT_TRUE(policy.starts_with("default-src 'none'; script-src 'sha256-")) << policy;
    const std::string scripts = policy.substr(0, policy.find(';', policy.find("script-src")));
    std::size_t listed = 0;
    for (std::size_t at = scripts.find("'sha256-"); at != std::string::npos;
         at = scripts.find("'sha256-", at + 1)) {
        ++listed;
    }
    EXPECT_EQ(listed, script_digests().size());
    for (const auto& [key, digest] : script_digests()) {
        EXPECT_NE(scripts.find(digest), std::string::npos) << key;
    }
    // No inline script, no eval, no host of any kind for scripts.
    for (const char* loose : {"unsafe", "self", "*", "http", "tovali:"}) {
        EXPECT_EQ(scripts.find(loose), std::string::npos) << loose;
    }
    // Nothing to or from the network, no frames or plug-ins; the block editor's inline
    // styles still apply.
    for (const char* directive :
         {"connect-src 'self'", "img-src 'self' data:", "style-src 'self' 'unsafe-inline'",
          "base-uri 'none'", "form-action 'none'", "frame-ancestors 'none'"}) {
        EXPECT_NE(policy.find(directive), std::string::npos) << directive;
    }
    for (const char* absent : {"frame-src", "object-src", "worker-src", "child-src"}) {
        EXPECT_EQ(policy.find(absent), std::string::npos) << absent;  // default-src 'none'
    }

    // Every script element of the page as served names a table file and its digest.
    const std::string page = serve_asset("/").body;
    std::size_t elements = 0;
    for (std::size_t at = page.find("<script"); at != std::string::npos;
         at = page.find("<script", at + 1)) {
        ++elements;
        const std::string tag = page.substr(at, page.find('>', at) - at);
        const std::size_t src = tag.find("src=\"") + 5;
        const std::string key = "/" + tag.substr(src, tag.find('"', src) - src);
        const std::string digest = sha256_source(embedded_file(key).value_or(""));
        EXPECT_NE(tag.find("integrity=\"" + digest.substr(1, digest.size() - 2) + "\""),
                  std::string::npos)
            << tag;
    }
    EXPECT_GT(elements, 0u);
}

TEST(AssetPolicy, ScriptElementsGetTheirFilesDigest) {
    const auto digests = script_digests();
    const auto digest_of = [&](const std::string& key) {
        for (const auto& [script, digest] : digests) {
            if (script == key) return "integrity=\"" + digest.substr(1, digest.size() - 2) + "\"";
        }
        return std::string("none");
    };
    const std::string main = digest_of("/js/main.js");
    ASSERT_NE(main, "none");
    struct Row {
        std::string html;
        std::string expected;
    };
    const std::vector<Row> rows = {
        // Relative to the page, absolute, with a query, in another spelling of the tag.
        {R"(<script src="js/main.js"></script>)",
         "<script " + main + R"( src="js/main.js"></script>)"},
        {R"(<script src="/js/main.js">)", "<script " + main + R"( src="/js/main.js">)"},
        {R"(<script src="./js/../js/main.js?v=2#x">)",
         "<script " + main + R"( src="./js/../js/main.js?v=2#x">)"},
        {R"(<SCRIPT defer src='js/main.js'>)", "<SCRIPT " + main + R"( defer src='js/main.js'>)"},
        {R"(<script src=js/main.js>)", "<script " + main + R"( src=js/main.js>)"},
        // Left alone: another place, no such file, an inline script, a digest already given,
        // an element that only begins like a script.
        {R"(<script src="http://127.0.0.1/js/main.js">)",
         R"(<script src="http://127.0.0.1/js/main.js">)"},
        {R"(<script src="//example.invalid/x.js">)", R"(<script src="//example.invalid/x.js">)"},
        {R"(<script src="js/none.js">)", R"(<script src="js/none.js">)"},
        {"<script>alert(1)</script>", "<script>alert(1)</script>"},
        {R"(<script integrity="sha256-x" src="js/main.js">)",
         R"(<script integrity="sha256-x" src="js/main.js">)"},
        {R"(<scripts src="js/main.js">)", R"(<scripts src="js/main.js">)"},
        {R"(<script src="js/main.js)", R"(<script src="js/main.js)"},  // cut off: no harm
    };
    for (const Row& row : rows) {
        EXPECT_EQ(with_script_integrity(row.html, "/index.html"), row.expected) << row.html;
    }
}

}  // namespace
}  // namespace tovali::appconfig
