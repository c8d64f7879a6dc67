/*
 * Answers page-file requests from the embedded table. The URL path is trimmed and decoded,
 * resolved to a key through fallbacks that end at the index page, and the file behind the key is
 * decompressed. For a key ending in .html, the text is made valid UTF-8, its script tags receive
 * digests and the response carries the page policy. That policy names no script origin, so a
 * script file loads only through the digest in its tag; policy and tags therefore draw on the same
 * digest list.
 */
#include "appconfig/asset_server.h"

#include <filesystem>

#include "appconfig/app_context.h"
#include "appconfig/embedded_files.h"
#include "appconfig/mime_types.h"
#include "appconfig/percent_decode.h"
#include "utf8.h"

namespace tovali::appconfig {

namespace {

// Table keys begin with a slash, while request_path takes one off: css/common.css becomes
// /css/common.css.
std::string as_key(std::string_view path) {
    if (path.starts_with('/')) return std::string(path);
    return "/" + std::string(path);
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The word must be given in lower case, since only the text is folded. The position must not
// exceed the text's length, or the subtraction would wrap.
bool starts_with_ignoring_case(std::string_view text, std::size_t at, std::string_view word) {
    if (text.size() - at < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (lower(text[at + i]) != word[i]) return false;
    }
    return true;
}

// The attributes of the start tag that begins at `html[at]` (just after its name), read as
// the HTML syntax has them: name, name=value, name="value", name='value'. Stops at '>'.
struct ScriptTag {
    std::optional<std::string> src;
    bool has_integrity = false;
};

// Each turn skips blanks and slashes, reads a name, then a value if an equals sign follows. For
// <script defer src='js/a.js'> the first turn finds defer without a value and the second sets src
// to js/a.js.
ScriptTag read_script_tag(std::string_view html, std::size_t at) {
    ScriptTag tag;
    while (at < html.size()) {
        while (at < html.size() && (is_space(html[at]) || html[at] == '/')) ++at;
        if (at >= html.size() || html[at] == '>') break;
        std::string name;
        while (at < html.size() && !is_space(html[at]) && html[at] != '=' && html[at] != '>' &&
               html[at] != '/') {
            name += lower(html[at++]);
        }
        while (at < html.size() && is_space(html[at])) ++at;
        std::string value;
        if (at < html.size() && html[at] == '=') {
            ++at;
            while (at < html.size() && is_space(html[at])) ++at;
            if (at < html.size() && (html[at] == '"' || html[at] == '\'')) {
                const char quote = html[at++];
                const std::size_t end = html.find(quote, at);
                // Without a closing quote the value has no end, so the attribute is dropped and
                // the scan stops.
                if (end == std::string_view::npos) break;
                value = html.substr(at, end - at);
                at = end + 1;
            } else {
                while (at < html.size() && !is_space(html[at]) && html[at] != '>') {
                    value += html[at++];
                }
            }
        }
        if (name == "src") tag.src = value;
        if (name == "integrity") tag.has_integrity = true;
    }
    return tag;
}

// The table key a script's `src` names, relative to the page at `page_key`; nullopt for an
// address elsewhere (another scheme or host), which the policy refuses anyway.
std::optional<std::string> script_key(std::string_view src, std::string_view page_key) {
    src = src.substr(0, src.find_first_of("?#"));
    const std::size_t colon = src.find(':');
    // A colon ahead of the first slash marks a scheme. With no slash at all, find returns npos,
    // which is above any position, so data:x counts as one too, while a/b:c stays a file name.
    if (src.starts_with("//") || (colon != std::string_view::npos && colon < src.find('/'))) {
        return std::nullopt;
    }
    // From the page /help/index.html, ../js/a.js becomes /help/../js/a.js and then /js/a.js, the
    // form the table keys have.
    std::filesystem::path path = src.starts_with('/')
                                     ? std::filesystem::path(src)
                                     : std::filesystem::path(page_key).parent_path() / src;
    return path.lexically_normal().generic_string();
}

}  // namespace

std::string page_security_policy() {
    std::string scripts;
    for (const auto& [key, digest] : script_digests()) scripts += " " + digest;
    if (scripts.empty()) scripts = " 'none'";
    return "default-src 'none'; script-src" + scripts +
           "; style-src 'self' 'unsafe-inline'; img-src 'self' data:; media-src 'self'; "
           "font-src 'self'; connect-src 'self'; base-uri 'none'; form-action 'none'; "
           "frame-ancestors 'none'";
}

std::string with_script_integrity(std::string_view html, std::string_view page_key) {
    const auto digests = script_digests();
    std::string out;
    // Each added attribute takes 64 characters: 12 up to the opening quote, 7 for the algorithm
    // prefix, 44 of base64 and the closing quote.
    out.reserve(html.size() + 64 * digests.size());
    std::size_t copied = 0;
    for (std::size_t at = html.find('<'); at != std::string_view::npos;
         at = html.find('<', at + 1)) {
        if (!starts_with_ignoring_case(html, at + 1, "script")) continue;
        // Seven characters cover the bracket and the name. The one after them must end the name,
        // so that <scripts> is not taken for a script.
        const std::size_t name_end = at + 7;
        if (name_end >= html.size() || !(is_space(html[name_end]) || html[name_end] == '>')) {
            continue;
        }
        const ScriptTag tag = read_script_tag(html, name_end);
        // The new attribute goes in first and HTML keeps the first of two equal names, so adding
        // one here would override the page's own digest.
        if (!tag.src || tag.has_integrity) continue;
        const std::optional<std::string> key = script_key(*tag.src, page_key);
        if (!key) continue;
        for (const auto& [script, digest] : digests) {
            if (script != *key) continue;
            // "'sha256-...'" in the policy is "sha256-..." in the attribute.
            out.append(html, copied, name_end - copied);
            out += " integrity=\"" + digest.substr(1, digest.size() - 2) + "\"";
            copied = name_end;
            break;
        }
    }
    out.append(html, copied);
    return out;
}

std::string request_path(std::string_view url_path) {
    // The slash goes before decoding, so an escaped one at the end (%2F) survives as part of the
    // path.
    if (url_path.ends_with('/')) url_path.remove_suffix(1);
    std::string path = percent_decode_lossy(url_path);
    if (path.empty()) return "index.html";
    if (path.starts_with('/')) path.erase(0, 1);
    return path;
}

std::optional<std::string> resolve_asset_key(std::string_view path,
                                             const std::function<bool(std::string_view)>& exists) {
    const std::string candidates[] = {
        as_key(path),
        as_key(std::string(path) + ".html"),
        as_key(std::string(path) + "/index.html"),
        "/index.html",
    };
    for (const std::string& key : candidates) {
        if (exists(key)) return key;
    }
    return std::nullopt;
}

AssetResponse serve_asset(std::string_view url_path) {
    const std::string path = request_path(url_path);
    const std::optional<std::string> key = resolve_asset_key(path, is_embedded);
    std::optional<std::string> content;
    if (key) content = embedded_file(*key);
    // Reached when no key matched, or when the stored file did not decompress to its recorded
    // size.
    if (!content) {
        return AssetResponse{500, "text/plain", "Asset not found", {}};
    }

    AssetResponse response;
    if (key->ends_with(".html")) {
        *content = with_script_integrity(utf8_lossy(*content), *key);
        response.content_security_policy = page_security_policy();
    }
    // The type must be worked out before the content is moved into the body.
    response.content_type = asset_mime_type(*content, path);
    response.body = std::move(*content);
    return response;
}

}  // namespace tovali::appconfig
