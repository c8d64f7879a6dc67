// LAN transfer state kept in the application state. Offers, connections and the listener
// are filled in by the transfer feature; until then everything stays idle.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tovali::modules::lan_transfer {

struct PendingOffer {};
struct Connection {};
struct ListenerStop {};

struct TransferState {
    struct Offers {
        std::mutex mutex;
        std::map<std::string, PendingOffer> value;
    };
    struct Listening {
        std::mutex mutex;
        bool value = false;
    };
    struct Port {
        std::mutex mutex;
        std::uint16_t value = 0;
    };
    std::shared_ptr<Offers> pending_offers = std::make_shared<Offers>();
    std::shared_ptr<Listening> is_listening = std::make_shared<Listening>();
    std::shared_ptr<Port> port = std::make_shared<Port>();

    // No pending offers, not listening, port 0.
    static TransferState make_new() { return TransferState{}; }
};

}  // namespace tovali::modules::lan_transfer
