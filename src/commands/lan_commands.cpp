/*
 * Starts and stops sharing projects on the local network, reports its peers and state, and moves
 * project offers between machines. Starting binds a port, announces it and then listens on it,
 * leaving each handle in a mutex-guarded slot of the shared state; stopping takes the handles out
 * again and ends them before it clears the peers and offers they feed. Both hold `lan_switch` from
 * beginning to end, while the other calls lock single slots. An incoming offer is settled in two
 * steps: first in the table of pending offers, then on the sender's waiting connection.
 */
#include "commands/lan_commands.h"

#include <utility>

#include "modules/lan_transfer/receiver.h"
#include "modules/lan_transfer/sender.h"

namespace tovali::commands {

namespace lan = modules::lan_transfer;
namespace discovery = modules::lan_discovery;

namespace {

// The answer is a snapshot: it can be out of date once the lock is released, unless the caller
// holds `lan_switch` as starting and stopping do.
bool is_running(const AppState& state) {
    std::lock_guard lock(state.discovery.running->mutex);
    return state.discovery.running->value;
}

// Locks one slot for one assignment, so several calls in a row are not one atomic change.
// Forwarding lets a handle be moved into its slot instead of copied.
template <typename T, typename V>
void store(const Shared<T>& slot, V&& value) {
    std::lock_guard lock(slot->mutex);
    slot->value = std::forward<V>(value);
}

}  // namespace

Json get_lan_peers(AppState& state) {
    Json peers = Json::array();
    for (const discovery::LanPeer& peer : discovery::get_peers(state.discovery)) {
        Json info = Json::object();
        info["id"] = peer.id;
        info["name"] = peer.name;
        info["address"] = peer.address;
        info["port"] = peer.port;
        info["version"] = peer.version;
        peers.push_back(std::move(info));
    }
    Json response = Json::object();
    response["peers"] = std::move(peers);
    return response;
}

Outcome start_lan_sharing(AppState& state) {
    // Held until the return, so two starts cannot both pass the check below and a stop cannot run
    // halfway through a start.
    std::lock_guard switching(*state.lan_switch);
    if (is_running(state)) {
        // Answered as a normal result with success false; the failures further down are failed
        // calls instead.
        return Outcome::of(
            to_json(lan::TransferResult{false, "LAN sharing is already running", {}}));
    }

    // 1. The port, chosen by binding it: nobody can take it before the listener runs.
    std::string error;
    std::optional<lan::ListeningSocket> socket =
        lan::bind_transfer_port(state.transfer.ports, &error);
    if (!socket) return Outcome::failure(error);
    // Read now because the socket is moved into the listener later. The announcement, the stored
    // port and the message all use this value: a socket bound to 5000 gives "LAN sharing started
    // on port 5000".
    const std::uint16_t port = socket->port();

    // 2. The announcement and the browsing.
    discovery::ResponderStart responder = discovery::start_mdns_service(
        state.instance_id, state.machine_name, port, kLanVersion, state.discovery);
    if (!responder.responder) return Outcome::failure(responder.error);
    store(state.mdns_daemon, discovery::MdnsResponderHandle{std::move(responder.responder)});

    // 3. The listener. When it cannot start, the announcement is withdrawn again.
    std::optional<lan::ListenerStop> listener = lan::start_tcp_listener(
        std::move(*socket), lan::Identity{state.instance_id, state.machine_name, kLanVersion},
        state.transfer.limits, state.transfer.pending_offers, state.connections, &error);
    if (!listener) {
        // Taken out under the lock but stopped after its release, so the slot's mutex is not held
        // during the shutdown. The slot is left empty, as before the start.
        std::optional<discovery::MdnsResponderHandle> handle;
        {
            std::lock_guard lock(state.mdns_daemon->mutex);
            handle = std::exchange(state.mdns_daemon->value, std::nullopt);
        }
        if (handle) discovery::stop_mdns_service(std::move(*handle));
        return Outcome::failure(error);
    }
    store(state.listener_stop, std::move(*listener));

    // Raised only when announcement and listener are both up; an earlier return leaves it false,
    // so a start can be tried again.
    store(state.discovery.running, true);
    store(state.transfer.is_listening, true);
    store(state.transfer.port, port);
    return Outcome::of(to_json(
        lan::TransferResult{true, "LAN sharing started on port " + std::to_string(port), {}}));
}

// Whatever adds peers and offers ends before their tables are cleared; in the other order a late
// arrival could survive into the next start.
lan::TransferResult stop_lan_sharing(AppState& state) {
    std::lock_guard switching(*state.lan_switch);
    if (!is_running(state)) return {false, "LAN sharing is not running", {}};

    // The announcement is withdrawn and browsing ends: no peer is added after this.
    std::optional<discovery::MdnsResponderHandle> responder;
    {
        std::lock_guard lock(state.mdns_daemon->mutex);
        responder = std::exchange(state.mdns_daemon->value, std::nullopt);
    }
    if (responder) discovery::stop_mdns_service(std::move(*responder));

    // The listener ends with every greeting in progress, and its port is free: no offer is
    // added after this.
    std::optional<lan::ListenerStop> listener;
    {
        std::lock_guard lock(state.listener_stop->mutex);
        listener = std::exchange(state.listener_stop->value, std::nullopt);
    }
    if (listener) listener->stop();

    // Senders waiting for an answer are told why, and their connections close.
    lan::ConnectionMap closing;
    {
        std::lock_guard lock(state.connections->mutex);
        // The swap empties the shared map at once, and the connections are then closed without
        // holding its mutex.
        closing.swap(state.connections->value);
    }
    lan::close_waiting_connections(std::move(closing));

    store(state.discovery.running, false);
    store(state.transfer.is_listening, false);
    {
        std::lock_guard lock(state.discovery.peers->mutex);
        state.discovery.peers->value.clear();
    }
    {
        std::lock_guard lock(state.transfer.pending_offers->mutex);
        state.transfer.pending_offers->value.clear();
    }
    return {true, "LAN sharing stopped", {}};
}

// Each value is read under its own lock, so the three need not belong to the same moment. A stop
// leaves the port as it was: `isRunning` tells whether it is in use.
Json get_lan_sharing_status(AppState& state) {
    const bool running = is_running(state);
    std::uint16_t port = 0;
    {
        std::lock_guard lock(state.transfer.port->mutex);
        port = state.transfer.port->value;
    }
    const std::size_t peer_count = discovery::get_peers(state.discovery).size();
    Json status = Json::object();
    status["isRunning"] = running;
    status["peerCount"] = peer_count;
    status["port"] = port;
    return status;
}

lan::TransferResult send_project_to_peer(AppState& state, const std::string& peer_address,
                                         std::uint16_t peer_port, const std::string& project_name,
                                         const std::string& project_data) {
    // Checked once, without taking `lan_switch`, so a long send does not hold up a stop.
    if (!is_running(state)) {
        return {false, "LAN sharing is not running. Start sharing first.", {}};
    }
    return lan::send_to_peer(peer_address, peer_port, state.instance_id, state.machine_name,
                             kLanVersion, project_name, project_data);
}

Json get_pending_transfers(AppState& state) {
    Json offers = Json::array();
    for (const lan::PendingOffer& offer : lan::get_pending_offers(state.transfer.pending_offers)) {
        Json info = Json::object();
        info["id"] = offer.transfer_id;
        info["fromPeer"] = offer.from_peer;
        info["fileName"] = offer.file_name;
        info["fileSize"] = offer.file_size;
        offers.push_back(std::move(info));
    }
    Json response = Json::object();
    response["offers"] = std::move(offers);
    return response;
}

// Accepting in the table comes first, and the text is fetched only if that succeeds. Success
// carries the text under `data.dsl`; a failure of either step carries `error` instead.
Json accept_transfer(AppState& state, const std::string& offer_id) {
    Json response = Json::object();
    lan::TransferResult accepted = lan::accept_offer(state.transfer.pending_offers, offer_id);
    if (!accepted.success) {
        response["success"] = false;
        response["error"] = accepted.message;
        return response;
    }
    lan::ReceivedText received = lan::complete_accepted_transfer(
        offer_id, state.connections, state.transfer.pending_offers, state.transfer.limits);
    if (!received.text) {
        response["success"] = false;
        response["error"] = received.error;
        // The key is left out, not written as null, when there is no code.
        if (received.code) response["code"] = *received.code;
        return response;
    }
    response["success"] = true;
    Json data = Json::object();
    data["dsl"] = std::move(*received.text);
    response["data"] = std::move(data);
    return response;
}

// The table's answer decides the result; when it refuses, the connection is not touched.
lan::TransferResult reject_transfer(AppState& state, const std::string& offer_id) {
    lan::TransferResult rejected = lan::reject_offer(state.transfer.pending_offers, offer_id);
    if (rejected.success) {
        // The sender may have gone already: its answer does not change this one.
        lan::complete_rejected_transfer(offer_id, std::string("User rejected"), state.connections,
                                        state.transfer.limits);
    }
    return rejected;
}

}  // namespace tovali::commands
