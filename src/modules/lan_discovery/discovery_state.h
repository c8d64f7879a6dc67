// Finding the other running copies on the local network: the peer table that the browse
// events fill, the address rule, and the machine name that this copy announces.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "modules/lan_discovery/mdns_responder.h"
#include "shared_value.h"

namespace tovali::modules::lan_discovery {

inline constexpr char kServiceType[] = "_tovali._tcp.local.";

// One other copy found on the network.
struct LanPeer {
    std::string id;          // its instance identifier (TXT "id"), as the service claims it
    std::string name;        // its machine name (TXT "name"), or empty
    std::string address;     // the one address chosen for it, in text form
    std::uint16_t port = 0;  // its transfer listener
    std::string version;     // TXT "version", or empty; never compared
};

// The running responder, kept in the application state while sharing is on.
struct MdnsResponderHandle {
    std::unique_ptr<MdnsResponder> responder;
};

// A resolved service and when it first claimed its id: of several services that claim one
// id, only the first is listed, so a later one can neither replace nor hide it.
struct PeerEntry {
    LanPeer peer;
    std::uint64_t order = 0;
};

// Every resolved service of another copy, by the service's own name.
using PeerTable = std::map<ServiceKey, PeerEntry>;

struct DiscoveryState {
    Shared<PeerTable> peers = make_shared_guarded<PeerTable>();
    Shared<bool> running = make_shared_guarded<bool>();
    // How this copy announces and browses: the system's avahi-daemon, unless a test puts
    // in a responder of its own.
    StartResponder start_responder = start_avahi_responder;

    // An empty peer table, not running.
    static DiscoveryState make_new() { return DiscoveryState{}; }
};

// The host's name as valid UTF-8 (invalid sequences become U+FFFD), or a fresh random
// UUID when the host has no name. Never fails.
std::string get_machine_name();

// The same rule applied to a given raw host name.
std::string machine_name_from(const std::string& raw_host_name);

// True for addresses of the local network: IPv4 10/8, 172.16/12, 192.168/16, 127/8,
// 169.254/16; IPv6 ::1, fe80::/10, fc00::/7. `address` is in text form; anything that
// does not parse as an address is refused.
bool is_local_network_address(const std::string& address);

// The peers sorted by name (byte order, stable): for each id, the service that claimed it
// first.
std::vector<LanPeer> get_peers(const DiscoveryState& state);
std::vector<LanPeer> list_peers(const Shared<PeerTable>& peers);

// Announces this copy and starts browsing; resolved copies other than `instance_id` enter
// `state.peers`. Fails with the responder's text.
ResponderStart start_mdns_service(const std::string& instance_id, const std::string& machine_name,
                                  std::uint16_t port, const std::string& version,
                                  const DiscoveryState& state);

// Withdraws the announcement and ends browsing; no peer is added after it returns.
void stop_mdns_service(MdnsResponderHandle handle);

// The browse events' effect on the peer table (run on the responder's thread): a resolved
// service enters or updates its own entry; a removal drops exactly that service.
void on_service_resolved(const Shared<PeerTable>& peers, const std::string& own_id,
                         const ResolvedService& service);
void on_service_removed(const Shared<PeerTable>& peers, const ServiceKey& key);

}  // namespace tovali::modules::lan_discovery
