// Resolution of page-file requests to keys of the embedded table.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tovali::appconfig {

// The request path made ready for lookup: one trailing "/" removed, percent-decoded as
// UTF-8 (bad bytes become U+FFFD), then "index.html" when empty or else one leading "/"
// removed.
std::string request_path(std::string_view url_path);

// The key to serve for `path` (as made by `request_path`): the path itself, then with
// ".html", then with "/index.html" appended, then "/index.html"; nullopt when `exists`
// knows none of them.
std::optional<std::string> resolve_asset_key(std::string_view path,
                                             const std::function<bool(std::string_view)>& exists);

}  // namespace tovali::appconfig
