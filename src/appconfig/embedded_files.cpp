/*
 * Looks up and unpacks the page files compiled into the program. Lookups bisect the generated
 * table, which works only while it is sorted by key; the listings walk it from start to end and so
 * return keys in that same order. Nothing here changes the table.
 */
#include <brotli/decode.h>

#include <algorithm>
#include <string_view>

#include "appconfig/app_context.h"
#include "appconfig/embedded_files.h"

namespace tovali::appconfig {

namespace {

const EmbeddedFile* find_file(std::string_view key) {
    const EmbeddedFile* end = kEmbeddedFiles + kEmbeddedFileCount;
    // Finds the first key not less than the wanted one, which may be a different key or the end,
    // hence the check below.
    const EmbeddedFile* found = std::lower_bound(kEmbeddedFiles, end, key,
                                                 [](const EmbeddedFile& file, std::string_view k) {
                                                     return std::string_view(file.key) < k;
                                                 });
    if (found == end || std::string_view(found->key) != key) return nullptr;
    return found;
}

}  // namespace

bool is_embedded(std::string_view key) {
    return find_file(key) != nullptr;
}

std::optional<std::string> embedded_file(std::string_view key) {
    const EmbeddedFile* file = find_file(key);
    if (file == nullptr) return std::nullopt;

    // Decompressed anew on every request; nothing is cached.
    std::string plain(file->plain_size, '\0');
    // Passed in as the room available and set by the decoder to the bytes written; a count other
    // than the recorded size is treated as failure.
    std::size_t plain_size = plain.size();
    const BrotliDecoderResult result = BrotliDecoderDecompress(
        file->size, file->data, &plain_size, reinterpret_cast<std::uint8_t*>(plain.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || plain_size != file->plain_size) {
        return std::nullopt;
    }
    return plain;
}

std::vector<std::string> embedded_keys() {
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < kEmbeddedFileCount; ++i) keys.emplace_back(kEmbeddedFiles[i].key);
    return keys;
}

std::vector<std::pair<std::string, std::string>> script_digests() {
    std::vector<std::pair<std::string, std::string>> digests;
    for (std::size_t i = 0; i < kEmbeddedFileCount; ++i) {
        const EmbeddedFile& file = kEmbeddedFiles[i];
        // Skipping empty digests lets callers strip the quotes around each one without checking
        // its length.
        if (file.script_digest[0] != '\0') digests.emplace_back(file.key, file.script_digest);
    }
    return digests;
}

}  // namespace tovali::appconfig
