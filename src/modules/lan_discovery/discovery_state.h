// LAN discovery state kept in the application state. The peer records are filled in by
// the discovery feature; until then the table stays empty.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tovali::modules::lan_discovery {

// One peer found on the network (filled in by the discovery feature).
struct PeerInfo {};

// The running mDNS responder (owned by the discovery feature).
struct MdnsResponderHandle {};

struct DiscoveryState {
    struct Peers {
        std::mutex mutex;
        std::map<std::string, PeerInfo> value;
    };
    struct Running {
        std::mutex mutex;
        bool value = false;
    };
    std::shared_ptr<Peers> peers = std::make_shared<Peers>();
    std::shared_ptr<Running> running = std::make_shared<Running>();

    // An empty peer table, not running.
    static DiscoveryState make_new() { return DiscoveryState{}; }
};

// The host's name as valid UTF-8 (invalid sequences become U+FFFD), or a fresh random
// UUID when the host has no name. Never fails.
std::string get_machine_name();

// The same rule applied to a given raw host name.
std::string machine_name_from(const std::string& raw_host_name);

}  // namespace tovali::modules::lan_discovery
