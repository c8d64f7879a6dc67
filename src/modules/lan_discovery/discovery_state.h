// LAN discovery state kept in the application state. The peer records are filled in by
// the discovery feature; until then the table stays empty.
#pragma once

#include <map>
#include <string>

#include "shared_value.h"

namespace tovali::modules::lan_discovery {

// One peer found on the network (filled in by the discovery feature).
struct PeerInfo {};

// The running mDNS responder (owned by the discovery feature).
struct MdnsResponderHandle {};

struct DiscoveryState {
    Shared<std::map<std::string, PeerInfo>> peers =
        make_shared_guarded<std::map<std::string, PeerInfo>>();
    Shared<bool> running = make_shared_guarded<bool>();

    // An empty peer table, not running.
    static DiscoveryState make_new() { return DiscoveryState{}; }
};

// The host's name as valid UTF-8 (invalid sequences become U+FFFD), or a fresh random
// UUID when the host has no name. Never fails.
std::string get_machine_name();

// The same rule applied to a given raw host name.
std::string machine_name_from(const std::string& raw_host_name);

}  // namespace tovali::modules::lan_discovery
