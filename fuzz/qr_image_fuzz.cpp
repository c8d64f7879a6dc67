// The reading of a shared picture on any bytes: the PNG decoder never crashes and keeps
// to its bounds, and the symbol search copes with whatever picture it gives, within its
// time budget and without crashing its child.
//
// Inputs are PNG files. Mutated bytes of a PNG fail its checksums, so the pixels would
// never change: the mutator below mostly changes the pixels of a picture that decodes and
// writes it back as a valid PNG, and otherwise mutates the bytes as they are.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

#include "modules/qr_share/png_image.h"
#include "modules/qr_share/qr_symbol.h"

namespace qr = tovali::modules::qr_share;
using Clock = std::chrono::steady_clock;

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

// Larger pictures are read as well, but searching them is too slow for a fuzzing run.
constexpr std::uint64_t kMaxSearchedPixels = 1024 * 1024;
// Shorter than the application's budget, so that inputs that use it all stay cheap; the
// check is the same: the search ends when it is up.
constexpr auto kBudget = std::chrono::milliseconds(300);
constexpr auto kLateness = std::chrono::seconds(2);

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
    if (pixels > kMaxSearchedPixels) return 0;

    const auto start = Clock::now();
    qr::SymbolContent content = qr::read_symbol_before(*image, start + kBudget);
    // The budget was not kept, or the search's child crashed (a sanitizer's report in the
    // child ends it the same way).
    if (Clock::now() - start > kBudget + kLateness) std::abort();
    if (content.outcome == qr::SymbolSearch::failed) std::abort();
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
