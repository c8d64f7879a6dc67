/*
 * Assembles the start-up state; each call draws a new instance identifier, so a second call would
 * give a different identity. `lan_switch` is not set here because its member initialiser already
 * creates the mutex.
 */
#include "commands/app_state.h"

#include "uuid.h"

namespace tovali::commands {

AppState make_app_state() {
    AppState state;
    state.instance_id = new_uuid_v4();
    state.machine_name = modules::lan_discovery::get_machine_name();
    state.discovery = modules::lan_discovery::DiscoveryState::make_new();
    state.transfer = modules::lan_transfer::TransferState::make_new();
    // Both optional slots start empty, meaning no responder or listener yet.
    state.mdns_daemon =
        make_shared_guarded<std::optional<modules::lan_discovery::MdnsResponderHandle>>();
    state.listener_stop = make_shared_guarded<std::optional<modules::lan_transfer::ListenerStop>>();
    state.connections = make_shared_guarded<modules::lan_transfer::ConnectionMap>();
    return state;
}

}  // namespace tovali::commands
