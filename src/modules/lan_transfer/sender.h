// The sending side of a conversation: Hello to Complete on a connection of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "modules/lan_transfer/tcp_stream.h"
#include "modules/lan_transfer/transfer_result.h"

namespace tovali::modules::lan_transfer {

struct SenderTimeouts {
    Millis connect{10'000};
    Millis reply{60'000};    // the greeting's answer, the confirmation, and every write
    Millis answer{300'000};  // the receiving user's decision
};

// Sends `content` to the peer's listener as "{project_name}.tovali". Every failure is a
// result with success false and a text naming the step; "transferId" is present from the
// moment the offer's id exists.
TransferResult send_to_peer(const std::string& peer_address, std::uint16_t peer_port,
                            const std::string& own_id, const std::string& own_name,
                            const std::string& version, const std::string& project_name,
                            std::string_view content, const SenderTimeouts& timeouts = {});

}  // namespace tovali::modules::lan_transfer
