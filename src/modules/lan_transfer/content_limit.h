// How much content one transfer can carry: the data message holds the content in base64
// with its keys around it, and a receiver reads at most kMaxMessageLength bytes of it.
#pragma once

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

}  // namespace tovali::modules::lan_transfer
