// Content types of served page files.
#pragma once

#include <string>
#include <string_view>

namespace tovali::appconfig {

// True when `content` opens like an HTML document (the HTML signatures of MIME sniffing:
// leading whitespace, then a tag such as "<!DOCTYPE HTML" or "<html" ended by " " or ">").
bool looks_like_html(std::string_view content);

// The type for the extension of `path`; "application/octet-stream" when unknown.
std::string_view mime_type_for_path(std::string_view path);

// HTML when the content shows it, otherwise by the extension of the requested `path`.
std::string asset_mime_type(std::string_view content, std::string_view path);

}  // namespace tovali::appconfig
