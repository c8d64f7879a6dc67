/*
 * Converts between plain bytes and raw DEFLATE streams through zlib, entirely in memory.
 * Compression sizes its output up front and finishes in a single call, while inflation works in
 * fixed chunks because the final size is unknown until the stream ends. Both directions keep their
 * z_stream on the stack, and once its init call has succeeded, every way out must pass through the
 * matching end call, or zlib's internal state leaks.
 */
#include "modules/qr_share/deflate.h"

#include <zlib.h>

#include <climits>

namespace tovali::modules::qr_share {

namespace {

// Raw streams: negative window bits mean no header and no trailer.
constexpr int kRawWindowBits = -15;

// Prefers zlib's own message; the fixed texts cover codes that arrive without one, and other codes
// are given as a number.
std::string zlib_reason(const z_stream& stream, int code) {
    if (stream.msg) return stream.msg;
    if (code == Z_MEM_ERROR) return "insufficient memory";
    if (code == Z_BUF_ERROR) return "no progress possible";
    return "zlib error " + std::to_string(code);
}

unsigned char* input_bytes(std::string_view bytes) {
    // zlib's input pointer is not const, but zlib never writes through it.
    return reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data()));
}

}  // namespace

std::optional<std::string> compress_data(std::string_view bytes, std::string* error) {
    z_stream stream{};
    int code = deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, kRawWindowBits, 8,
                            Z_DEFAULT_STRATEGY);
    if (code != Z_OK) {
        *error = "Compression write failed: " + zlib_reason(stream, code);
        return std::nullopt;
    }
    // avail_in is an unsigned int, so a longer input would be silently cut by the cast below. The
    // stream is already open here and has to be ended first.
    if (bytes.size() > UINT_MAX) {
        deflateEnd(&stream);
        *error = "Compression write failed: input too large";
        return std::nullopt;
    }
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
    stream.next_in = input_bytes(bytes);
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<unsigned char*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    // deflateBound leaves room for the whole stream, so one call finishes it.
    code = deflate(&stream, Z_FINISH);
    // With Z_FINISH, Z_OK would mean that output is still pending, so only Z_STREAM_END counts as
    // success.
    if (code != Z_STREAM_END) {
        *error = "Compression finish failed: " + zlib_reason(stream, code);
        deflateEnd(&stream);
        return std::nullopt;
    }
    // The string was sized for the worst case; total_out is what was really written.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::optional<std::string> inflate_data(std::string_view input, std::size_t max_output,
                                        std::string* error) {
    z_stream stream{};
    int code = inflateInit2(&stream, kRawWindowBits);
    if (code != Z_OK) {
        *error = zlib_reason(stream, code);
        return std::nullopt;
    }
    if (input.size() > UINT_MAX) {
        inflateEnd(&stream);
        *error = "input too large";
        return std::nullopt;
    }
    stream.next_in = input_bytes(input);
    stream.avail_in = static_cast<uInt>(input.size());

    std::string out;
    char buffer[16384];
    for (;;) {
        stream.next_out = reinterpret_cast<unsigned char*>(buffer);
        stream.avail_out = sizeof buffer;
        code = inflate(&stream, Z_NO_FLUSH);
        // The buffer is offered whole on each pass, so what is no longer available was just
        // filled.
        const std::size_t produced = sizeof buffer - stream.avail_out;
        // Checked before appending, so `out` never grows past the limit. With a limit of 20000, a
        // first chunk of 16384 is kept, and a second of 4000 makes 20384 and is refused; exactly
        // 20000 would pass.
        if (out.size() + produced > max_output) {
            inflateEnd(&stream);
            *error = "the inflated data is larger than " + std::to_string(max_output) + " bytes";
            return std::nullopt;
        }
        out.append(buffer, produced);
        if (code == Z_STREAM_END) break;
        // A truncated stream first yields what it can with Z_OK; the next pass has no input left,
        // makes no progress and lands here. Empty input does so on the first pass.
        if (code == Z_BUF_ERROR && stream.avail_in == 0) {
            inflateEnd(&stream);
            *error = "unexpected end of the compressed stream";
            return std::nullopt;
        }
        if (code != Z_OK) {
            *error = zlib_reason(stream, code);
            inflateEnd(&stream);
            return std::nullopt;
        }
    }
    inflateEnd(&stream);
    return out;
}

}  // namespace tovali::modules::qr_share
