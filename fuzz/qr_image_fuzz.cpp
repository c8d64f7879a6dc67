// The reading of a shared picture on any bytes: the PNG decoder never crashes and keeps
// to its bounds, and the symbol search copes with whatever picture it gives.
//
// The search runs here, in this process, so that the fuzzer sees what it covers. (The
// program runs it in a child stopped at a deadline; that child and its bounds have tests of
// their own.) Without the deadline, the pictures searched are bounded instead: the search's
// time grows with the cube of the finder-like marks in a picture, and the pixel bound below
// keeps the worst of them near two seconds.
//
// Inputs are PNG files. Mutated bytes of a PNG fail its checksums, so the pixels would
// never change: the mutator below mostly changes the pixels of a picture that decodes and
// writes it back as a valid PNG, and otherwise mutates the bytes as they are.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

#include "modules/qr_share/image_variants.h"
#include "modules/qr_share/png_image.h"
#include "modules/qr_share/qr_symbol.h"

namespace qr = tovali::modules::qr_share;

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

// The most pixels of a picture as the search works on it (after shrinking one with a side
// longer than its limit) that is searched; larger ones are only read.
constexpr std::size_t kMaxSearchedPixels = 128 * 128;

namespace {

std::optional<qr::GrayImage> picture_of(const std::uint8_t* data, std::size_t size) {
    std::string error;
    std::optional<qr::GrayImage> image =
        qr::decode_png(std::string_view(reinterpret_cast<const char*>(data), size), &error);
    if (!image && error.empty()) std::abort();
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<qr::GrayImage> image = picture_of(data, size);
    if (!image) return 0;
    const std::uint64_t pixels = std::uint64_t{image->width} * image->height;
    if (image->pixels.size() != pixels) std::abort();

    // 1. The fast path of the program's own pictures; its work is bounded by the largest
    // symbol, whatever the picture.
    if (std::optional<qr::SymbolContent> own = qr::read_own_symbol(*image)) {
        if (own->outcome != qr::SymbolSearch::found) std::abort();
        return 0;
    }

    // 2. The full search, as the program's child runs it. Its outcomes are the search's own:
    // a timeout or a failure only comes from the child.
    if (qr::shrunk_to_fit(*image, qr::kMaxSearchSide).pixels.size() > kMaxSearchedPixels) return 0;
    const qr::SymbolContent content = qr::search_symbol(*image);
    switch (content.outcome) {
        case qr::SymbolSearch::found:
        case qr::SymbolSearch::none:
            break;
        case qr::SymbolSearch::unreadable:
            if (content.error.empty()) std::abort();
            break;
        case qr::SymbolSearch::timed_out:
        case qr::SymbolSearch::failed:
            std::abort();
    }
    return 0;
}

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned int seed) {
    std::minstd_rand random(seed);
    std::optional<qr::GrayImage> image = random() % 8 == 0 ? std::nullopt : picture_of(data, size);
    if (!image || image->pixels.empty()) return LLVMFuzzerMutate(data, size, max_size);

    // The pixels change in place; the picture keeps its size.
    std::vector<std::uint8_t>& pixels = image->pixels;
    const std::size_t count = pixels.size();
    const std::size_t changed = LLVMFuzzerMutate(pixels.data(), count, count);
    if (changed < count)
        std::fill(pixels.begin() + static_cast<std::ptrdiff_t>(changed), pixels.end(), 255);
    std::string error;
    std::optional<std::string> png = qr::encode_png(*image, &error);
    if (!png || png->size() > max_size) return LLVMFuzzerMutate(data, size, max_size);
    std::memcpy(data, png->data(), png->size());
    return png->size();
}
