#include "appconfig/asset_server.h"

#include "appconfig/app_context.h"
#include "appconfig/embedded_files.h"
#include "appconfig/mime_types.h"
#include "appconfig/percent_decode.h"
#include "utf8.h"

namespace tovali::appconfig {

namespace {

std::string as_key(std::string_view path) {
    if (path.starts_with('/')) return std::string(path);
    return "/" + std::string(path);
}

}  // namespace

std::string request_path(std::string_view url_path) {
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
    if (!content) {
        return AssetResponse{500, "text/plain", "Asset not found"};
    }

    AssetResponse response;
    if (key->ends_with(".html")) *content = utf8_lossy(*content);
    response.content_type = asset_mime_type(*content, path);
    response.body = std::move(*content);
    return response;
}

}  // namespace tovali::appconfig
