// The responder on the system's avahi-daemon: one client on a threaded poll, one entry
// group for this copy's service, one browser for the service type, and one resolver per
// sighting of another copy's service (seen once per network interface and protocol).
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>
#include <net/if.h>

#include <cstdio>
#include <set>

#include "modules/lan_discovery/mdns_responder.h"

namespace tovali::modules::lan_discovery {

namespace {

constexpr char kLocalSuffix[] = ".local.";

bool ends_with(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

class AvahiResponder final : public MdnsResponder {
  public:
    AvahiResponder(ServiceAnnouncement announcement, BrowseEvents events)
        : announcement_(std::move(announcement)), events_(std::move(events)) {}

    ~AvahiResponder() override {
        // Stopping joins the poll thread: no callback runs after this line.
        if (poll_ && started_) avahi_threaded_poll_stop(poll_);
        if (client_) avahi_client_free(client_);  // withdraws the service, frees the rest
        if (poll_) avahi_threaded_poll_free(poll_);
        avahi_string_list_free(txt_);
    }

    // Steps of the start; each returns the failure text or empty.
    std::string start() {
        std::string type = announcement_.service_type;
        if (!ends_with(type, "._tcp.local.") && !ends_with(type, "._udp.local.")) {
            return "Failed to create service info: the service type must end in ._tcp.local. "
                   "or ._udp.local.";
        }
        if (!ends_with(announcement_.host_name, kLocalSuffix)) {
            return "Failed to create service info: the host name must end in .local.";
        }
        type_ = type.substr(0, type.size() - (sizeof kLocalSuffix - 1));
        for (auto it = announcement_.txt.rbegin(); it != announcement_.txt.rend(); ++it) {
            txt_ = avahi_string_list_add_pair(txt_, it->first.c_str(), it->second.c_str());
        }

        poll_ = avahi_threaded_poll_new();
        if (!poll_) return "Failed to create mDNS daemon: out of memory";
        int error = 0;
        client_ = avahi_client_new(avahi_threaded_poll_get(poll_), AvahiClientFlags(0),
                                   &AvahiResponder::on_client, this, &error);
        if (!client_) return std::string("Failed to create mDNS daemon: ") + avahi_strerror(error);

        if (avahi_client_get_state(client_) == AVAHI_CLIENT_S_RUNNING) {
            if (std::string failure = register_service(); !failure.empty()) return failure;
            registered_ = true;
        }
        browser_ = avahi_service_browser_new(client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                             type_.c_str(), "local", AvahiLookupFlags(0),
                                             &AvahiResponder::on_browse, this);
        if (!browser_) return "Failed to start mDNS browse: " + client_error();
        if (avahi_threaded_poll_start(poll_) < 0) {
            return "Failed to start mDNS browse: cannot start the responder's thread";
        }
        started_ = true;
        return {};
    }

  private:
    struct Sighting {
        AvahiServiceResolver* resolver = nullptr;
        bool resolved = false;
        std::string address;
        std::uint16_t port = 0;
        std::map<std::string, std::optional<std::string>> txt;
    };
    // One service of another copy (per interface), with its sightings by protocol.
    using Sightings = std::map<int, Sighting>;

    std::string client_error() const { return avahi_strerror(avahi_client_errno(client_)); }

    std::string register_service() {
        if (!group_) {
            group_ = avahi_entry_group_new(client_, &AvahiResponder::on_group, this);
            if (!group_) return "Failed to register mDNS service: " + client_error();
        }
        // The daemon's own host name: it publishes that name's addresses, so peers can
        // resolve the service (a name of our own would have no address records).
        int result = avahi_entry_group_add_service_strlst(
            group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
            announcement_.instance_name.c_str(), type_.c_str(), nullptr, nullptr,
            announcement_.port, txt_);
        if (result < 0)
            return std::string("Failed to register mDNS service: ") + avahi_strerror(result);
        result = avahi_entry_group_commit(group_);
        if (result < 0)
            return std::string("Failed to register mDNS service: ") + avahi_strerror(result);
        return {};
    }

    // Tells the table about a service: the TXT and port of its latest resolution and the
    // addresses of all its sightings.
    void report(const ServiceKey& key, const Sighting& latest) {
        ResolvedService service;
        service.key = key;
        service.txt = latest.txt;
        service.port = latest.port;
        std::set<std::string> seen;
        for (const auto& [protocol, sighting] : services_[key]) {
            if (sighting.resolved && seen.insert(sighting.address).second) {
                service.addresses.push_back(sighting.address);
            }
        }
        if (events_.resolved) events_.resolved(service);
    }

    static void on_client(AvahiClient* client, AvahiClientState state, void* data) {
        auto* self = static_cast<AvahiResponder*>(data);
        if (!self->started_) return;  // the start itself handles the first state
        switch (state) {
            case AVAHI_CLIENT_S_RUNNING:
                if (!self->registered_) {
                    self->registered_ = true;
                    if (std::string failure = self->register_service(); !failure.empty()) {
                        std::fprintf(stderr, "%s\n", failure.c_str());
                    }
                }
                break;
            case AVAHI_CLIENT_S_COLLISION:
            case AVAHI_CLIENT_S_REGISTERING:
                // The daemon changes its host name: announce again once it runs.
                if (self->group_) avahi_entry_group_reset(self->group_);
                self->registered_ = false;
                break;
            case AVAHI_CLIENT_FAILURE:
                std::fprintf(stderr, "mDNS daemon connection lost: %s\n",
                             avahi_strerror(avahi_client_errno(client)));
                break;
            default:
                break;
        }
    }

    static void on_group(AvahiEntryGroup*, AvahiEntryGroupState state, void* data) {
        auto* self = static_cast<AvahiResponder*>(data);
        if (state == AVAHI_ENTRY_GROUP_COLLISION || state == AVAHI_ENTRY_GROUP_FAILURE) {
            std::fprintf(stderr, "mDNS service %s could not be announced: %s\n",
                         self->announcement_.instance_name.c_str(),
                         state == AVAHI_ENTRY_GROUP_COLLISION ? "name collision"
                                                              : self->client_error().c_str());
        }
    }

    static void on_browse(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol,
                          AvahiBrowserEvent event, const char* name, const char* type,
                          const char* domain, AvahiLookupResultFlags, void* data) {
        auto* self = static_cast<AvahiResponder*>(data);
        if (event == AVAHI_BROWSER_FAILURE) {
            std::fprintf(stderr, "mDNS browse failed: %s\n", self->client_error().c_str());
        }
        // Only these two events name a service; the others leave the names null.
        if (event != AVAHI_BROWSER_NEW && event != AVAHI_BROWSER_REMOVE) return;
        const ServiceKey key{interface, name, type, domain};
        if (event == AVAHI_BROWSER_NEW) {
            Sighting& sighting = self->services_[key][protocol];
            if (!sighting.resolver) {
                // Kept open: it reports again whenever the copy's data changes. Asks for the
                // IPv4 address whichever way the announcement came: peers are reached as
                // "address:port", and an IPv6 link-local address is neither written that
                // way nor reachable without its interface.
                sighting.resolver = avahi_service_resolver_new(
                    self->client_, interface, protocol, name, type, domain, AVAHI_PROTO_INET,
                    AvahiLookupFlags(0), &AvahiResponder::on_resolve, self);
            }
        } else {
            auto service = self->services_.find(key);
            if (service == self->services_.end()) return;
            auto sighting = service->second.find(protocol);
            if (sighting != service->second.end()) {
                if (sighting->second.resolver)
                    avahi_service_resolver_free(sighting->second.resolver);
                service->second.erase(sighting);
            }
            for (const auto& [other, rest] : service->second) {
                if (rest.resolved) {
                    self->report(key, rest);
                    return;
                }
            }
            if (service->second.empty()) self->services_.erase(service);
            if (self->events_.removed) self->events_.removed(key);
        }
    }

    static void on_resolve(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol,
                           AvahiResolverEvent event, const char*, const char*, const char*,
                           const char*, const AvahiAddress* address, std::uint16_t port,
                           AvahiStringList* txt, AvahiLookupResultFlags, void* data) {
        auto* self = static_cast<AvahiResponder*>(data);
        // Found by its resolver: the service keeps the names its browser reported.
        const ServiceKey* service = nullptr;
        Sighting* found = nullptr;
        for (auto& [key, sightings] : self->services_) {
            for (auto& [protocol, candidate] : sightings) {
                if (candidate.resolver == resolver) {
                    service = &key;
                    found = &candidate;
                }
            }
        }
        if (!found) return;
        Sighting& sighting = *found;
        if (event != AVAHI_RESOLVER_FOUND || !address) return;  // a time-out: it retries

        char text[AVAHI_ADDRESS_STR_MAX] = {};
        avahi_address_snprint(text, sizeof text, address);
        sighting.resolved = true;
        sighting.address = text;
        sighting.port = port;
        sighting.txt.clear();
        for (AvahiStringList* item = txt; item; item = avahi_string_list_get_next(item)) {
            char* key = nullptr;
            char* value = nullptr;
            if (avahi_string_list_get_pair(item, &key, &value, nullptr) < 0) continue;
            if (value)
                sighting.txt[key] = std::string(value);
            else
                sighting.txt[key] = std::nullopt;
            avahi_free(key);
            avahi_free(value);
        }
        self->report(*service, sighting);
    }

    ServiceAnnouncement announcement_;
    BrowseEvents events_;
    std::string type_;  // without ".local."
    AvahiStringList* txt_ = nullptr;
    AvahiThreadedPoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;
    AvahiEntryGroup* group_ = nullptr;
    AvahiServiceBrowser* browser_ = nullptr;
    bool started_ = false;
    bool registered_ = false;
    std::map<ServiceKey, Sightings> services_;
};

}  // namespace

ResponderStart start_avahi_responder(const ServiceAnnouncement& announcement, BrowseEvents events) {
    auto responder = std::make_unique<AvahiResponder>(announcement, std::move(events));
    if (std::string failure = responder->start(); !failure.empty()) {
        return {nullptr, std::move(failure)};
    }
    return {std::move(responder), {}};
}

}  // namespace tovali::modules::lan_discovery
