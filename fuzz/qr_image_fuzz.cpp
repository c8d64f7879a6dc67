// The reading of a shared picture on any bytes: the PNG decoder never crashes and keeps
// to its bounds, and the symbol search copes with whatever picture it gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "modules/qr_share/png_image.h"
#include "modules/qr_share/qr_symbol.h"

namespace qr = tovali::modules::qr_share;

// Larger pictures are read as well, but searching them is too slow for a fuzzing run.
constexpr std::uint64_t kMaxSearchedPixels = 1024 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    std::optional<qr::GrayImage> image =
        qr::decode_png(std::string_view(reinterpret_cast<const char*>(data), size), &error);
    if (!image) {
        if (error.empty()) std::abort();
        return 0;
    }
    const std::uint64_t pixels = std::uint64_t{image->width} * image->height;
    if (image->pixels.size() != pixels) std::abort();
    if (pixels <= kMaxSearchedPixels) qr::read_first_symbol(*image);
    return 0;
}
