// How much content one transfer can carry: the data message holds the content in base64
// with its keys around it, and a receiver reads at most kMaxMessageLength bytes of it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "modules/lan_transfer/transfer_message.h"

namespace tovali::modules::lan_transfer {

// True when the data message of `content_size` bytes for `transfer_id` fits in one frame.
inline bool fits_in_one_message(std::uint64_t content_size, const std::string& transfer_id) {
    const std::uint64_t base64 = (content_size + 2) / 3 * 4;
    const std::uint64_t around = message_to_json(FileData{transfer_id, ""}).size();
    return content_size <= kMaxMessageLength && base64 + around <= kMaxMessageLength;
}

// The largest data message a receiver reads after accepting an offer of `content_size`
// bytes: the content in base64 with the keys around it, and some room for a data message
// that names another transfer id or a writer that adds whitespace.
inline std::uint64_t data_message_limit(std::uint64_t content_size,
                                        const std::string& transfer_id) {
    constexpr std::uint64_t kRoom = 1024;
    const std::uint64_t base64 = (content_size + 2) / 3 * 4;
    const std::uint64_t around = message_to_json(FileData{transfer_id, ""}).size();
    return std::min<std::uint64_t>(kMaxMessageLength, base64 + around + kRoom);
}

}  // namespace tovali::modules::lan_transfer
