// The fixed configuration the application starts with: product, the one window, the
// embedded page files and the window's permission table. Built once at start-up,
// read-only afterwards. No GUI dependency: the shell reads it, the tests check it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovali::appconfig {

struct WindowConfig {
    std::string label;  // "main"
    std::string title;  // "Tovali Xel - Visual Prompt Builder"
    std::string url;    // page the window shows, "index.html"
    int width = 0;      // inner size in logical pixels
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    bool resizable = true;
    bool web_inspector = false;
    bool zoom_shortcuts = false;
};

struct WindowIcon {
    int width = 0;  // 32
    int height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, row by row
};

struct AppContext {
    std::string product_name;  // "Tovali Xel"
    std::string version;       // "2.1.0"
    std::string identifier;    // reverse-domain application id
    std::string description;
    WindowConfig window;
    WindowIcon icon;
    std::string authors;
    std::string package_name;               // short name, "tovali"
    std::vector<std::string> bundle_icons;  // packaging icons, relative to config/
};

// Builds the context (cheap; constants only).
AppContext build_app_context();

// One answered request for an application file.
struct AssetResponse {
    int status = 200;          // 200, or 500 when nothing at all could be served
    std::string content_type;  // "text/html", "text/css", "text/javascript", ...
    std::string body;          // decompressed bytes; a page's scripts carry their digests
    // The Content-Security-Policy header a page is served with; empty for other files.
    std::string content_security_policy;
};

// Answers a request for `url_path` (the path part of a tovali://app/... URL, still
// percent-encoded) with the resolution and fallbacks of the page-file table. A page comes
// with `page_security_policy()`, and each of its script elements that loads a file of the
// table gets that file's digest as its integrity attribute.
AssetResponse serve_asset(std::string_view url_path);

// The policy of every page: scripts only from the table, each checked against its digest
// (no inline script, no eval); nothing from or to the network, no frames, no plug-ins;
// styles from the table and inline (the block editor writes its own style element).
std::string page_security_policy();

// `html` (the page at `page_key`) with `integrity="sha256-..."` added to every script
// element whose `src` names a file of the table that has a digest.
std::string with_script_integrity(std::string_view html, std::string_view page_key);

// Plain bytes of one embedded file by its key ("/css/common.css"), or nullopt.
std::optional<std::string> embedded_file(std::string_view key);

// Every embedded key, sorted.
std::vector<std::string> embedded_keys();

// The script digests, "'sha256-<base64>'", one per embedded ".js" file, by key.
std::vector<std::pair<std::string, std::string>> script_digests();

// Permission decision for a framework command called from a page.
struct CallOrigin {
    std::string window_label;   // "main"
    std::string webview_label;  // "main"
    bool local_page = true;     // the page is one of the application's own pages
};

// nullopt: allowed. Otherwise the refusal text "Command {} not allowed by ACL".
// `command` is the full framework command name, e.g. "plugin:dialog|message".
std::optional<std::string> check_framework_command(std::string_view command,
                                                   const CallOrigin& origin);

}  // namespace tovali::appconfig
