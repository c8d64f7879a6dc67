// Raw DEFLATE (RFC 1951: no zlib or gzip header or trailer) for the QR payload.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tovali::modules::qr_share {

// The raw DEFLATE stream of `bytes` at the strongest compression level, finished. On
// failure nullopt, and `error` gets the whole failure text ("Compression write failed: {}"
// or "Compression finish failed: {}").
std::optional<std::string> compress_data(std::string_view bytes, std::string* error);

// The bytes of a raw DEFLATE stream; data after the stream's end is ignored. Refuses an
// output longer than `max_output` bytes. On failure nullopt, and `error` gets the reason.
std::optional<std::string> inflate_data(std::string_view stream, std::size_t max_output,
                                        std::string* error);

}  // namespace tovali::modules::qr_share
