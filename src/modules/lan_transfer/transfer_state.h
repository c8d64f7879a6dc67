// LAN transfer state kept in the application state. Offers, connections and the listener
// are filled in by the transfer feature; until then everything stays idle.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "shared_value.h"

namespace tovali::modules::lan_transfer {

struct PendingOffer {};
struct Connection {};
struct ListenerStop {};

struct TransferState {
    Shared<std::map<std::string, PendingOffer>> pending_offers =
        make_shared_guarded<std::map<std::string, PendingOffer>>();
    Shared<bool> is_listening = make_shared_guarded<bool>();
    Shared<std::uint16_t> port = make_shared_guarded<std::uint16_t>();

    // No pending offers, not listening, port 0.
    static TransferState make_new() { return TransferState{}; }
};

}  // namespace tovali::modules::lan_transfer
