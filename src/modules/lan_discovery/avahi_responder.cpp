// The responder on the system's avahi-daemon: one client on a threaded poll, one entry
// group for this copy's service, one browser for the service type, and one resolver per
// sighting of another copy (a copy is seen once per network interface and protocol).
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
    // One other copy by instance name, with its sightings by (interface, protocol).
    using Sightings = std::map<std::pair<int, int>, Sighting>;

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

    std::string full_name(const char* name, const char* type, const char* domain) const {
        return std::string(name) + "." + type + "." + domain + ".";
    }

    // Tells the table about a copy: the TXT and port of its latest resolution and the
    // addresses of all its sightings.
    void report(const std::string& name, const std::string& full, const Sighting& latest) {
        ResolvedService service;
        service.full_name = full;
        service.txt = latest.txt;
        service.port = latest.port;
        std::set<std::string> seen;
        for (const auto& [key, sighting] : instances_[name]) {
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
        if (event == AVAHI_BROWSER_NEW) {
            Sighting& sighting = self->instances_[name][{interface, protocol}];
            if (!sighting.resolver) {
                // Kept open: it reports again whenever the copy's data changes. Asks for the
                // IPv4 address whichever way the announcement came: peers are reached as
                // "address:port", and an IPv6 link-local address is neither written that
                // way nor reachable without its interface.
                sighting.resolver = avahi_service_resolver_new(
                    self->client_, interface, protocol, name, type, domain, AVAHI_PROTO_INET,
                    AvahiLookupFlags(0), &AvahiResponder::on_resolve, self);
            }
        } else if (event == AVAHI_BROWSER_REMOVE) {
            auto instance = self->instances_.find(name);
            if (instance == self->instances_.end()) return;
            auto sighting = instance->second.find({interface, protocol});
            if (sighting != instance->second.end()) {
                if (sighting->second.resolver)
                    avahi_service_resolver_free(sighting->second.resolver);
                instance->second.erase(sighting);
            }
            const std::string full = self->full_name(name, type, domain);
            for (const auto& [key, rest] : instance->second) {
                if (rest.resolved) {
                    self->report(name, full, rest);
                    return;
                }
            }
            if (instance->second.empty()) self->instances_.erase(instance);
            if (self->events_.removed) self->events_.removed(full);
        } else if (event == AVAHI_BROWSER_FAILURE) {
            std::fprintf(stderr, "mDNS browse failed: %s\n", self->client_error().c_str());
        }
    }

    static void on_resolve(AvahiServiceResolver* resolver, AvahiIfIndex interface,
                           AvahiProtocol protocol, AvahiResolverEvent event, const char* name,
                           const char* type, const char* domain, const char*,
                           const AvahiAddress* address, std::uint16_t port, AvahiStringList* txt,
                           AvahiLookupResultFlags, void* data) {
        auto* self = static_cast<AvahiResponder*>(data);
        auto instance = self->instances_.find(name);
        if (instance == self->instances_.end()) return;
        auto found = instance->second.find({interface, protocol});
        if (found == instance->second.end() || found->second.resolver != resolver) return;
        Sighting& sighting = found->second;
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
        self->report(name, self->full_name(name, type, domain), sighting);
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
    std::map<std::string, Sightings> instances_;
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
