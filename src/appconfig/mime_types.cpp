/*
 * Chooses the content type of a served file. The content is examined first, and an HTML opening
 * wins over the extension, so an index page served in place of a missing .js file is still
 * labelled HTML. Otherwise the requested path's extension decides through a small table, with a
 * generic binary type as the last resort.
 */
#include "appconfig/mime_types.h"

#include <cctype>

namespace tovali::appconfig {

namespace {

// Opening tags that mark an HTML document, compared without regard to ASCII case.
const std::string_view kHtmlSignatures[] = {
    "<!DOCTYPE HTML", "<HTML", "<HEAD",  "<SCRIPT", "<IFRAME", "<H1",   "<DIV", "<FONT",
    "<TABLE",         "<A",    "<STYLE", "<TITLE",  "<B",      "<BODY", "<BR",  "<P",
    "<!--",
};

struct ExtensionType {
    std::string_view extension;  // lower case, with the dot
    std::string_view type;
};

// No extension here is the ending of another, so the order of entries does not affect the result.
const ExtensionType kExtensionTypes[] = {
    {".html", "text/html"},        {".css", "text/css"},   {".js", "text/javascript"},
    {".json", "application/json"}, {".png", "image/png"},  {".gif", "image/gif"},
    {".svg", "image/svg+xml"},     {".mp3", "audio/mpeg"}, {".wav", "audio/wav"},
    {".cur", "image/x-icon"},
};

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // toupper is undefined for negative values, which bytes from 0x80 up would be where char
        // is signed.
        const auto a = static_cast<unsigned char>(text[i]);
        const auto b = static_cast<unsigned char>(prefix[i]);
        if (std::toupper(a) != std::toupper(b)) return false;
    }
    return true;
}

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
    // The length test has to come first, or the subtraction would wrap for a text shorter than the
    // suffix.
    return text.size() >= suffix.size() &&
           starts_with_ignoring_case(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace

bool looks_like_html(std::string_view content) {
    if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);  // UTF-8 byte order mark
    const std::size_t start = content.find_first_not_of("\t\n\f\r ");
    if (start == std::string_view::npos) return false;
    content.remove_prefix(start);
    for (std::string_view signature : kHtmlSignatures) {
        // The content must be strictly longer than the tag, so that a character follows to be
        // checked. For <BODY> the entry <B fails because O follows it, and the loop goes on to
        // <BODY.
        if (content.size() > signature.size() && starts_with_ignoring_case(content, signature)) {
            const char next = content[signature.size()];
            if (next == ' ' || next == '>') return true;
        }
    }
    return false;
}

std::string_view mime_type_for_path(std::string_view path) {
    for (const ExtensionType& entry : kExtensionTypes) {
        if (ends_with_ignoring_case(path, entry.extension)) return entry.type;
    }
    return "application/octet-stream";
}

std::string asset_mime_type(std::string_view content, std::string_view path) {
    // An SVG may open with an XML comment, which would pass for HTML: trust its extension.
    const bool svg = ends_with_ignoring_case(path, ".svg");
    if (!svg && looks_like_html(content)) return "text/html";
    return std::string(mime_type_for_path(path));
}

}  // namespace tovali::appconfig
