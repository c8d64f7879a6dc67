// The table of embedded page files, generated at build time from res/ and the Blockly
// package. Sorted by key in byte order, so lookups can bisect it.
#pragma once

#include <cstddef>
#include <string_view>

namespace tovali::appconfig {

struct EmbeddedFile {
    const char* key;            // "/css/common.css"
    const unsigned char* data;  // Brotli-compressed bytes
    std::size_t size;           // compressed size
    std::size_t plain_size;     // size after decompression
    const char* script_digest;  // "'sha256-<base64>'" for ".js" files, "" otherwise
};

extern const EmbeddedFile kEmbeddedFiles[];
extern const std::size_t kEmbeddedFileCount;

// True when `key` is in the table.
bool is_embedded(std::string_view key);

}  // namespace tovali::appconfig
