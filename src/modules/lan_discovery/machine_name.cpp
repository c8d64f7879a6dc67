#include <unistd.h>

#include <climits>
#include <string>

#include "modules/lan_discovery/discovery_state.h"
#include "uuid.h"

namespace tovali::modules::lan_discovery {

namespace {

// Appends U+FFFD, the replacement character.
void append_replacement(std::string& out) { out += "\xEF\xBF\xBD"; }

// Length of the well-formed UTF-8 sequence at `i`, or 0 when it is not one.
std::size_t sequence_length(const std::string& s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) return 1;
    std::size_t n;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    if (b(i + 1) < lo || b(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if ((b(i + k) & 0xC0) != 0x80) return 0;
    return n;
}

// Length of the longest start of an invalid sequence at `i` that a decoder drops as one
// unit (the lead byte plus the continuation bytes that still fit), at least 1.
std::size_t invalid_run_length(const std::string& s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    std::size_t n;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 1;
    }
    std::size_t k = 1;
    for (; k < n && i + k < s.size(); ++k) {
        unsigned char cb = b(i + k);
        bool ok = k == 1 ? (cb >= lo && cb <= hi) : ((cb & 0xC0) == 0x80);
        if (!ok) break;
    }
    return k;
}

}  // namespace

std::string machine_name_from(const std::string& raw) {
    std::string out;
    for (std::size_t i = 0; i < raw.size();) {
        if (std::size_t n = sequence_length(raw, i)) {
            out.append(raw, i, n);
            i += n;
        } else {
            append_replacement(out);
            i += invalid_run_length(raw, i);
        }
    }
    if (out.empty()) return new_uuid_v4();
    return out;
}

std::string get_machine_name() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) name[0] = '\0';
    return machine_name_from(name);
}

}  // namespace tovali::modules::lan_discovery
