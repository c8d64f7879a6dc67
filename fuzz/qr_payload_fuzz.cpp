// What a QR symbol carries, on any bytes: the inflater keeps to its output bound, and the
// payload record reader never crashes, whether it gets the bytes themselves or what they
// inflate to.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "modules/qr_share/deflate.h"
#include "modules/qr_share/qr_share.h"

namespace qr = tovali::modules::qr_share;

constexpr std::size_t kMaxInflated = 64 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    tovali::JsonError json_error;
    qr::prompt_data_from_text(bytes, &json_error);

    std::string error;
    std::optional<std::string> inflated = qr::inflate_data(bytes, kMaxInflated, &error);
    if (!inflated) return 0;
    if (inflated->size() > kMaxInflated) std::abort();
    qr::prompt_data_from_text(*inflated, &json_error);
    return 0;
}
