// The LAN sharing commands: discovery's peer list, switching sharing on and off, sending
// the current work to a peer, and the offers that peers make with their answers.
#pragma once

#include <cstdint>
#include <string>

#include "commands/app_state.h"
#include "json/command_args.h"
#include "json/json.h"
#include "modules/lan_transfer/transfer_result.h"

namespace tovali::commands {

// The version this copy announces and greets with.
inline constexpr char kLanVersion[] = "2.1.0";

// {"peers": [PeerInfo...]} sorted by name; PeerInfo = {"id","name","address","port","version"}.
Json get_lan_peers(AppState& state);

// Sharing on: the port (taken by binding), the announcement, the listener. A refusal is a
// result; a failed start is a failure text (the outcome fails).
Outcome start_lan_sharing(AppState& state);
modules::lan_transfer::TransferResult stop_lan_sharing(AppState& state);
// {"isRunning", "peerCount", "port"}.
Json get_lan_sharing_status(AppState& state);

modules::lan_transfer::TransferResult send_project_to_peer(AppState& state,
                                                           const std::string& peer_address,
                                                           std::uint16_t peer_port,
                                                           const std::string& project_name,
                                                           const std::string& project_data);

// {"offers": [OfferInfo...]} sorted by id; OfferInfo = {"id","fromPeer","fileName","fileSize"}.
Json get_pending_transfers(AppState& state);

// {"success", "error"?, "code"?, "data"?: {"dsl"}}; "code" names a stop of this receiver's
// own (the sender sent too much, or too slowly).
Json accept_transfer(AppState& state, const std::string& offer_id);
modules::lan_transfer::TransferResult reject_transfer(AppState& state, const std::string& offer_id);

}  // namespace tovali::commands
