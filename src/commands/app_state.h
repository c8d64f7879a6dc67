// The one back-end state object of a running copy: its identity and the LAN members.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "modules/lan_discovery/discovery_state.h"
#include "modules/lan_transfer/transfer_state.h"
#include "shared_value.h"

namespace tovali {

namespace commands {

struct AppState {
    modules::lan_discovery::DiscoveryState discovery;
    modules::lan_transfer::TransferState transfer;
    Shared<std::optional<modules::lan_discovery::MdnsResponderHandle>> mdns_daemon;
    Shared<std::optional<modules::lan_transfer::ListenerStop>> listener_stop;
    Shared<modules::lan_transfer::ConnectionMap> connections;
    // Held through a whole start or stop of LAN sharing, so that two of them never overlap.
    std::shared_ptr<std::mutex> lan_switch = std::make_shared<std::mutex>();
    std::string instance_id;   // random version-4 UUID, lower-case, hyphenated; never changes
    std::string machine_name;  // shown to peers; never changes
};

// Builds the state as start-up does: a new instance identifier, the machine name, idle
// LAN members and empty slots.
AppState make_app_state();

}  // namespace commands
}  // namespace tovali
