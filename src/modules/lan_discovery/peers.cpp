// The peer table: what the browse events put into it and how it is listed.
#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "modules/lan_discovery/discovery_state.h"

namespace tovali::modules::lan_discovery {

std::string ResolvedService::txt_value(const std::string& key) const {
    auto it = txt.find(key);
    return it == txt.end() || !it->second ? std::string() : *it->second;
}

bool is_local_network_address(const std::string& address) {
    // Sixteen bytes hold either family; an IPv4 address fills the first four, its first number in
    // bytes[0].
    unsigned char bytes[16];
    if (inet_pton(AF_INET, address.c_str(), bytes) == 1) {
        const unsigned a = bytes[0], b = bytes[1];
        return a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168) || a == 127 ||
               (a == 169 && b == 254);
    }
    if (inet_pton(AF_INET6, address.c_str(), bytes) == 1) {
        static const unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        if (std::memcmp(bytes, loopback, 16) == 0) return true;
        // The mask keeps the top two bits of the second byte, so fe80 to febf pass and fec0 does
        // not.
        if (bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80) return true;  // fe80::/10
        return (bytes[0] & 0xFE) == 0xFC;                                // fc00::/7
    }
    return false;
}

std::vector<LanPeer> list_peers(const Shared<PeerTable>& peers) {
    // Held to the end, because `first` points into the table's entries.
    std::lock_guard lock(peers->mutex);
    // The first claimant of each id.
    std::map<std::string, const PeerEntry*> first;
    for (const auto& [key, entry] : peers->value) {
        auto [it, added] = first.try_emplace(entry.peer.id, &entry);
        // The table is walked in key order, which says nothing about age, so the lower `order`
        // decides.
        if (!added && entry.order < it->second->order) it->second = &entry;
    }
    std::vector<LanPeer> list;
    list.reserve(first.size());
    for (const auto& [key, entry] : peers->value) {
        // Comparing addresses of entries keeps one service per id, even when two claims look
        // alike.
        if (first[entry.peer.id] == &entry) list.push_back(entry.peer);
    }
    // std::string compares as unsigned bytes: UTF-8 byte order, a prefix first.
    std::stable_sort(list.begin(), list.end(),
                     [](const LanPeer& a, const LanPeer& b) { return a.name < b.name; });
    return list;
}

std::vector<LanPeer> get_peers(const DiscoveryState& state) {
    return list_peers(state.peers);
}

void on_service_resolved(const Shared<PeerTable>& peers, const std::string& own_id,
                         const ResolvedService& service) {
    const std::string id = service.txt_value("id");
    if (id.empty() || id == own_id) return;

    // An IPv4 address when there is one, else any. Only that one is judged.
    auto chosen =
        std::find_if(service.addresses.begin(), service.addresses.end(), [](const std::string& a) {
            unsigned char bytes[4];
            return inet_pton(AF_INET, a.c_str(), bytes) == 1;
        });
    if (chosen == service.addresses.end()) chosen = service.addresses.begin();
    // The end check comes first: a service without addresses has nothing to dereference.
    if (chosen == service.addresses.end() || !is_local_network_address(*chosen)) return;

    LanPeer peer{id, service.txt_value("name"), *chosen, service.port,
                 service.txt_value("version")};
    std::lock_guard lock(peers->mutex);
    // The key is the service's own, not the claimed id, so a rival claim gets an entry of its own.
    // A repeated resolve with the same id keeps its order and only refreshes the details.
    auto [it, added] = peers->value.try_emplace(service.key);
    if (added || it->second.peer.id != id) {
        // A new claim of this id: it comes after every claim the table holds.
        std::uint64_t order = 0;
        // The entry just added is counted too, with order 0: in an empty table it gets 1, and the
        // next service gets 2.
        for (const auto& [key, entry] : peers->value) order = std::max(order, entry.order + 1);
        it->second.order = order;
    }
    it->second.peer = std::move(peer);
}

void on_service_removed(const Shared<PeerTable>& peers, const ServiceKey& key) {
    std::lock_guard lock(peers->mutex);
    // An unknown key changes nothing. If the first claimant goes, the next listing shows the
    // remaining claim with the lowest order.
    peers->value.erase(key);
}

ResponderStart start_mdns_service(const std::string& instance_id, const std::string& machine_name,
                                  std::uint16_t port, const std::string& version,
                                  const DiscoveryState& state) {
    ServiceAnnouncement announcement;
    announcement.service_type = kServiceType;
    announcement.instance_name = instance_id;
    announcement.host_name = machine_name + ".local.";
    announcement.port = port;
    // These are the keys that on_service_resolved reads on the other copies; a copy without an id
    // would be ignored there.
    announcement.txt = {{"id", instance_id}, {"name", machine_name}, {"version", version}};

    BrowseEvents events;
    // The id is copied, since the callback runs after this function has returned.
    events.resolved = [peers = state.peers, own_id = instance_id](const ResolvedService& s) {
        on_service_resolved(peers, own_id, s);
    };
    events.removed = [peers = state.peers](const ServiceKey& key) {
        on_service_removed(peers, key);
    };
    return state.start_responder(announcement, std::move(events));
}

void stop_mdns_service(MdnsResponderHandle handle) {
    // Destroying the responder ends the events; peers already in the table stay there.
    handle.responder.reset();
}

}  // namespace tovali::modules::lan_discovery
