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
    unsigned char bytes[16];
    if (inet_pton(AF_INET, address.c_str(), bytes) == 1) {
        const unsigned a = bytes[0], b = bytes[1];
        return a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168) || a == 127 ||
               (a == 169 && b == 254);
    }
    if (inet_pton(AF_INET6, address.c_str(), bytes) == 1) {
        static const unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        if (std::memcmp(bytes, loopback, 16) == 0) return true;
        if (bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80) return true;  // fe80::/10
        return (bytes[0] & 0xFE) == 0xFC;                                // fc00::/7
    }
    return false;
}

std::vector<LanPeer> get_peers(const DiscoveryState& state) {
    std::lock_guard lock(state.peers->mutex);
    std::vector<LanPeer> list;
    list.reserve(state.peers->value.size());
    for (const auto& [id, peer] : state.peers->value) list.push_back(peer);
    // std::string compares as unsigned bytes: UTF-8 byte order, a prefix first.
    std::stable_sort(list.begin(), list.end(),
                     [](const LanPeer& a, const LanPeer& b) { return a.name < b.name; });
    return list;
}

void on_service_resolved(const Shared<std::map<std::string, LanPeer>>& peers,
                         const std::string& own_id, const ResolvedService& service) {
    const std::string id = service.txt_value("id");
    if (id.empty() || id == own_id) return;

    // An IPv4 address when there is one, else any. Only that one is judged.
    auto chosen =
        std::find_if(service.addresses.begin(), service.addresses.end(), [](const std::string& a) {
            unsigned char bytes[4];
            return inet_pton(AF_INET, a.c_str(), bytes) == 1;
        });
    if (chosen == service.addresses.end()) chosen = service.addresses.begin();
    if (chosen == service.addresses.end() || !is_local_network_address(*chosen)) return;

    LanPeer peer{id, service.txt_value("name"), *chosen, service.port,
                 service.txt_value("version")};
    std::lock_guard lock(peers->mutex);
    peers->value[id] = std::move(peer);
}

void on_service_removed(const Shared<std::map<std::string, LanPeer>>& peers,
                        const std::string& full_name) {
    std::lock_guard lock(peers->mutex);
    std::erase_if(peers->value, [&](const auto& entry) {
        return full_name.find(entry.first) != std::string::npos;
    });
}

ResponderStart start_mdns_service(const std::string& instance_id, const std::string& machine_name,
                                  std::uint16_t port, const std::string& version,
                                  const DiscoveryState& state) {
    ServiceAnnouncement announcement;
    announcement.service_type = kServiceType;
    announcement.instance_name = instance_id;
    announcement.host_name = machine_name + ".local.";
    announcement.port = port;
    announcement.txt = {{"id", instance_id}, {"name", machine_name}, {"version", version}};

    BrowseEvents events;
    events.resolved = [peers = state.peers, own_id = instance_id](const ResolvedService& s) {
        on_service_resolved(peers, own_id, s);
    };
    events.removed = [peers = state.peers](const std::string& full_name) {
        on_service_removed(peers, full_name);
    };
    return state.start_responder(announcement, std::move(events));
}

void stop_mdns_service(MdnsResponderHandle handle) {
    handle.responder.reset();
}

}  // namespace tovali::modules::lan_discovery
