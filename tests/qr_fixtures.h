// Helpers of the QR tests: payload texts made with zlib and OpenSSL directly (not through
// the code under test), pictures of arbitrary symbol texts, and PNG chunk inspection.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "modules/qr_share/png_image.h"
#include "modules/qr_share/qr_share.h"
#include "modules/qr_share/qr_symbol.h"

namespace tovali::testing_support {

// Tests of what is read give the search all the time a busy machine (or a sanitizer build)
// may need: a reading that runs out of the user's budget there says nothing of what is
// readable. The budget has tests of its own.
inline constexpr std::chrono::seconds kReadingBudget{60};

// The processor time used so far by this process (`RUSAGE_SELF`) or by its children that
// have ended (`RUSAGE_CHILDREN`): what a search costs, however busy the machine is.
inline std::chrono::microseconds cpu_time(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// The most processor time the child of one search within `budget` can use: its limit is
// the budget in whole seconds, and the kernel kills it one second past that.
inline std::chrono::seconds search_cpu_limit(std::chrono::milliseconds budget) {
    return std::chrono::ceil<std::chrono::seconds>(budget) + std::chrono::seconds(1);
}

// Raw DEFLATE at level 9, straight from zlib.
inline std::string raw_deflate(std::string_view bytes) {
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, bytes.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

inline std::string raw_inflate(std::string_view bytes) {
    z_stream stream{};
    inflateInit2(&stream, -15);
    std::string out(1 << 22, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return out;
}

inline std::string openssl_base64(std::string_view bytes) {
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()),
                            static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(n));
    return text;
}

inline std::string openssl_unbase64(std::string_view text) {
    std::string bytes(text.size() / 4 * 3 + 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                            reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
    EXPECT_GE(n, 0);
    std::size_t pad = 0;
    if (!text.empty() && text.back() == '=') pad = text[text.size() - 2] == '=' ? 2 : 1;
    bytes.resize(static_cast<std::size_t>(n) - pad);
    return bytes;
}

// What a symbol of a payload record holds: the JSON text, deflated, in base64.
inline std::string symbol_text_of(std::string_view record_json) {
    return openssl_base64(raw_deflate(record_json));
}

// The record text this program writes for its three arguments.
inline std::string record_json(const std::string& name, const std::string& ws,
                               const std::string& locale) {
    return to_json_compact(Json{{"v", 2}, {"name", name}, {"ws", ws}, {"locale", locale}});
}

// A PNG of one symbol holding `text`, drawn as the program draws its own.
inline std::string symbol_png(std::string_view text) {
    std::string error;
    auto symbol = modules::qr_share::encode_symbol(text, &error);
    EXPECT_TRUE(symbol) << error;
    auto png = modules::qr_share::encode_png(modules::qr_share::render_symbol(*symbol), &error);
    EXPECT_TRUE(png) << error;
    return png.value_or("");
}

// A workspace-state text of pseudo-random base64 characters (deflate saves about a quarter
// of them) whose record, with `name` and `locale`, compresses to exactly `target` bytes.
inline std::string workspace_of_compressed_size(std::size_t target, const std::string& name,
                                                const std::string& locale) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::uint32_t seed = 1; seed < 50; ++seed) {
        std::mt19937 random(seed);
        std::string pool;
        for (std::size_t i = 0; i < target * 2 + 64; ++i) pool += kAlphabet[random() % 64];
        auto size_at = [&](std::size_t length) {
            return raw_deflate(record_json(name, pool.substr(0, length), locale)).size();
        };
        // The smallest length that reaches the target, then a few lengths around it.
        std::size_t low = 0, high = pool.size();
        while (low < high) {
            std::size_t mid = (low + high) / 2;
            if (size_at(mid) < target)
                low = mid + 1;
            else
                high = mid;
        }
        for (std::size_t length = low > 8 ? low - 8 : 0; length < low + 8 && length <= pool.size();
             ++length) {
            if (size_at(length) == target) return pool.substr(0, length);
        }
    }
    ADD_FAILURE() << "no workspace compresses to " << target << " bytes";
    return {};
}

struct PngChunk {
    std::string type;
    std::string data;
};

// The chunks of a PNG file, in order (the signature is checked).
inline std::vector<PngChunk> png_chunks(std::string_view png) {
    std::vector<PngChunk> chunks;
    EXPECT_EQ(png.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
    for (std::size_t at = 8; at + 12 <= png.size();) {
        auto byte = [&](std::size_t i) {
            return static_cast<std::uint32_t>(static_cast<unsigned char>(png[i]));
        };
        std::uint32_t length =
            byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
        chunks.push_back(
            {std::string(png.substr(at + 4, 4)), std::string(png.substr(at + 8, length))});
        at += 12 + length;
    }
    return chunks;
}

// A PNG chunk with its length and CRC.
inline std::string png_chunk(const std::string& type, const std::string& data) {
    auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 8), static_cast<char>(v)};
    };
    std::string body = type + data;
    return be32(static_cast<std::uint32_t>(data.size())) + body +
           be32(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                 static_cast<uInt>(body.size()))));
}

// A picture tiled with QR finder marks of one pixel a module, edge to edge: the decoder's
// full search of such a picture takes minutes (it grows with the cube of the number of
// marks), though its PNG is about a kilobyte.
inline modules::qr_share::GrayImage finder_mark_tiles(std::uint32_t side) {
    modules::qr_share::GrayImage image;
    image.width = image.height = side;
    image.pixels.assign(std::size_t{side} * side, 255);
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
            const std::uint32_t my = y % 7, mx = x % 7;
            const bool ring = mx == 0 || my == 0 || mx == 6 || my == 6;
            const bool core = mx >= 2 && mx <= 4 && my >= 2 && my <= 4;
            if (ring || core) image.pixels[std::size_t{y} * side + x] = 0;
        }
    }
    return image;
}

// `image` turned by `degrees` about its centre and scaled by `scale` on a white ground,
// each pixel the mean of 3 x 3 samples, as an image editor or a screenshot would give it.
inline modules::qr_share::GrayImage turned(const modules::qr_share::GrayImage& image,
                                           double degrees, double scale) {
    const double angle = degrees * 3.14159265358979323846 / 180;
    const double c = std::cos(angle), s = std::sin(angle);
    const double w = image.width, h = image.height;
    modules::qr_share::GrayImage out;
    out.width =
        static_cast<std::uint32_t>(std::ceil((std::fabs(w * c) + std::fabs(h * s)) * scale));
    out.height =
        static_cast<std::uint32_t>(std::ceil((std::fabs(w * s) + std::fabs(h * c)) * scale));
    out.pixels.resize(std::size_t{out.width} * out.height);
    for (std::uint32_t y = 0; y < out.height; ++y) {
        for (std::uint32_t x = 0; x < out.width; ++x) {
            int sum = 0;
            for (int sy = 0; sy < 3; ++sy) {
                for (int sx = 0; sx < 3; ++sx) {
                    const double dx = (x + (sx + 0.5) / 3 - out.width / 2.0) / scale;
                    const double dy = (y + (sy + 0.5) / 3 - out.height / 2.0) / scale;
                    const double u = std::floor(c * dx + s * dy + w / 2);
                    const double v = std::floor(-s * dx + c * dy + h / 2);
                    const bool inside = u >= 0 && v >= 0 && u < w && v < h;
                    sum += inside ? image.pixels[static_cast<std::size_t>(v) * image.width +
                                                 static_cast<std::size_t>(u)]
                                  : 255;
                }
            }
            out.pixels[std::size_t{y} * out.width + x] = static_cast<std::uint8_t>(sum / 9);
        }
    }
    return out;
}

// `image` light on dark.
inline modules::qr_share::GrayImage negative(modules::qr_share::GrayImage image) {
    for (std::uint8_t& pixel : image.pixels) pixel = static_cast<std::uint8_t>(255 - pixel);
    return image;
}

}  // namespace tovali::testing_support
