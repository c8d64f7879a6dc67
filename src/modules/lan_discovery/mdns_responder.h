// The small interface through which this copy announces itself on the local network and
// learns of the other copies (DNS-SD over multicast DNS). The system's avahi-daemon does
// the work in the application; tests put in a responder of their own.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tovali::modules::lan_discovery {

// What this copy announces.
struct ServiceAnnouncement {
    std::string service_type;   // "_tovali._tcp.local."
    std::string instance_name;  // the instance identifier
    std::string host_name;      // the machine name followed by ".local."
    std::uint16_t port = 0;
    std::vector<std::pair<std::string, std::string>> txt;  // in announcement order
};

// One service as the discovery library names it: a copy is seen once per network
// interface. The key of the peer table: what a service's TXT record claims is not.
struct ServiceKey {
    int interface = 0;   // the interface index it was seen on
    std::string name;    // the instance name
    std::string type;    // "_tovali._tcp"
    std::string domain;  // "local"

    auto operator<=>(const ServiceKey&) const = default;
};

// Another copy's service as resolved on the network.
struct ResolvedService {
    ServiceKey key;
    std::map<std::string, std::optional<std::string>> txt;  // a key without "=" has no value
    std::vector<std::string> addresses;  // text form (dotted IPv4, compressed IPv6)
    std::uint16_t port = 0;

    // The TXT value of `key`; empty text when absent or without a value.
    std::string txt_value(const std::string& key) const;
};

// Called on the responder's own thread, one event at a time, until the responder ends.
struct BrowseEvents {
    std::function<void(const ResolvedService&)> resolved;
    std::function<void(const ServiceKey&)> removed;
};

// A running responder: announcing and browsing. Destroying it withdraws the announcement
// and ends browsing; no event arrives after the destructor has returned.
class MdnsResponder {
  public:
    virtual ~MdnsResponder() = default;
};

struct ResponderStart {
    std::unique_ptr<MdnsResponder> responder;  // or null, and `error` says why
    std::string error;  // the whole text, e.g. "Failed to create mDNS daemon: {}"
};

using StartResponder = std::function<ResponderStart(const ServiceAnnouncement&, BrowseEvents)>;

// Through the system's avahi-daemon (over D-Bus). Failure texts: "Failed to create mDNS
// daemon: {}", "Failed to create service info: {}", "Failed to register mDNS service: {}",
// "Failed to start mDNS browse: {}".
ResponderStart start_avahi_responder(const ServiceAnnouncement& announcement, BrowseEvents events);

}  // namespace tovali::modules::lan_discovery
