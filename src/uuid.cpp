/*
 * Builds a random UUID string: sixteen bytes come from getrandom, or from std::random_device when
 * that falls short, then two of them get their version and variant bits forced before all are
 * written as hexadecimal.
 */
#include "uuid.h"

#include <sys/random.h>

#include <array>
#include <cstdint>
#include <random>

namespace tovali {

std::string new_uuid_v4() {
    std::array<std::uint8_t, 16> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n <= 0) break;
        filled += static_cast<std::size_t>(n);
    }
    if (filled < bytes.size()) {
        // getrandom only fails on ancient kernels; random_device reads the same source.
        std::random_device device;
        for (auto& b : bytes) b = static_cast<std::uint8_t>(device());
    }
    bytes[6] = (bytes[6] & 0x0F) | 0x40;  // version 4
    bytes[8] = (bytes[8] & 0x3F) | 0x80;  // RFC variant
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens precede bytes 4, 6, 8 and 10: 32 digits and 4 hyphens fill the 36 characters
        // reserved.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += hex[bytes[i] >> 4];
        out += hex[bytes[i] & 0x0F];
    }
    return out;
}

}  // namespace tovali
