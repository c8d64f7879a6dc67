// The page-file server on any request path: every request is answered, a page always with
// its policy; and the script-digest pass on any page text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "appconfig/app_context.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const tovali::appconfig::AssetResponse response = tovali::appconfig::serve_asset(text);
    if (response.status != 200) std::abort();  // the page is the last fallback
    if (response.content_type == "text/html" && response.content_security_policy.empty()) {
        std::abort();
    }
    tovali::appconfig::with_script_integrity(text, "/index.html");
    return 0;
}
