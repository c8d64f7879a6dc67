// Small helpers for the LAN tests: connected stream pairs, raw peers that speak the
// protocol by hand, an in-process stand-in for the mDNS responder, and application states
// that listen on a port of the system's choosing on 127.0.0.1.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "commands/app_state.h"
#include "commands/lan_commands.h"
#include "modules/lan_transfer/tcp_stream.h"
#include "modules/lan_transfer/transfer_message.h"

namespace tovali::lan_test {

using namespace std::chrono_literals;
using modules::lan_transfer::Millis;
using modules::lan_transfer::TcpStream;

// Two ends of one local stream connection.
inline std::pair<TcpStream, TcpStream> stream_pair() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        throw std::runtime_error("socketpair");
    return {TcpStream(fds[0]), TcpStream(fds[1])};
}

// A connection to 127.0.0.1:port.
inline TcpStream connect_local(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string error;
    auto stream =
        TcpStream::connect(reinterpret_cast<sockaddr*>(&address), sizeof address, 2000ms, &error);
    if (!stream) throw std::runtime_error("connect: " + error);
    stream->set_read_timeout(5000ms);
    stream->set_write_timeout(5000ms);
    return std::move(*stream);
}

// A connection to 127.0.0.1:port from another loopback address, as from another host.
inline TcpStream connect_local_from(std::uint16_t port, const char* source) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error(std::string("connect from ") + source);
    }
    TcpStream stream(fd);
    stream.set_read_timeout(5000ms);
    stream.set_write_timeout(5000ms);
    return stream;
}

inline modules::lan_transfer::FileOffer offer_for(const std::string& id,
                                                  const std::string& content) {
    return {id, "x.tovali", content.size(), "project",
            modules::lan_transfer::compute_sha256(content)};
}

// A raw sender: Hello and FileOffer as given, then whatever the test does.
struct RawSender {
    TcpStream stream;
    Json hello_ack;

    RawSender(std::uint16_t port, const modules::lan_transfer::FileOffer& offer,
              const char* source = "127.0.0.1")
        : stream(connect_local_from(port, source)) {
        namespace lan = modules::lan_transfer;
        EXPECT_FALSE(lan::write_message(stream, lan::Hello{"raw-id", "raw", "0"}));
        lan::ReadResult ack = lan::read_message(stream);
        EXPECT_TRUE(ack.message) << ack.error;
        if (ack.message) hello_ack = Json::parse(lan::message_to_json(*ack.message));
        EXPECT_FALSE(lan::write_message(stream, offer));
    }
};

// Waits for `check` to hold, up to a generous while.
inline bool eventually(const std::function<bool()>& check, Millis limit = 10'000ms) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (check()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return check();
}

// Stands in for the system's mDNS responder: copies that announce on the same network see
// each other at 127.0.0.1, and see a copy leave when its responder is destroyed.
class FakeNetwork : public std::enable_shared_from_this<FakeNetwork> {
  public:
    modules::lan_discovery::StartResponder responder() {
        return [self = shared_from_this()](const modules::lan_discovery::ServiceAnnouncement& a,
                                           modules::lan_discovery::BrowseEvents events) {
            return self->start(a, std::move(events));
        };
    }
    // The next start fails with this text.
    void fail_next_start(std::string text) {
        std::lock_guard lock(mutex_);
        failure_ = std::move(text);
    }
    std::vector<modules::lan_discovery::ServiceAnnouncement> announced() {
        std::lock_guard lock(mutex_);
        std::vector<modules::lan_discovery::ServiceAnnouncement> list;
        for (auto& [id, member] : members_) list.push_back(member.announcement);
        return list;
    }

  private:
    struct Member {
        modules::lan_discovery::ServiceAnnouncement announcement;
        modules::lan_discovery::BrowseEvents events;
    };
    class Responder : public modules::lan_discovery::MdnsResponder {
      public:
        Responder(std::shared_ptr<FakeNetwork> network, int id)
            : network_(std::move(network)), id_(id) {}
        ~Responder() override { network_->leave(id_); }

      private:
        std::shared_ptr<FakeNetwork> network_;
        int id_;
    };

    static modules::lan_discovery::ServiceKey service_key(const Member& m) {
        return {1, m.announcement.instance_name, "_tovali._tcp", "local"};
    }

    static modules::lan_discovery::ResolvedService resolved(const Member& m) {
        modules::lan_discovery::ResolvedService s;
        s.key = service_key(m);
        for (auto& [k, v] : m.announcement.txt) s.txt[k] = v;
        s.addresses = {"127.0.0.1"};
        s.port = m.announcement.port;
        return s;
    }

    modules::lan_discovery::ResponderStart start(
        const modules::lan_discovery::ServiceAnnouncement& a,
        modules::lan_discovery::BrowseEvents events) {
        std::lock_guard lock(mutex_);
        if (!failure_.empty()) return {nullptr, std::exchange(failure_, std::string())};
        const int id = next_id_++;
        Member joining{a, std::move(events)};
        // Every copy hears of every other, its own announcement included.
        for (auto& [other_id, member] : members_) {
            member.events.resolved(resolved(joining));
            joining.events.resolved(resolved(member));
        }
        joining.events.resolved(resolved(joining));
        members_[id] = std::move(joining);
        return {std::make_unique<Responder>(shared_from_this(), id), {}};
    }

    void leave(int id) {
        std::lock_guard lock(mutex_);
        auto node = members_.extract(id);
        if (!node) return;
        for (auto& [other_id, member] : members_) {
            member.events.removed(service_key(node.mapped()));
        }
    }

    std::mutex mutex_;
    std::map<int, Member> members_;
    int next_id_ = 0;
    std::string failure_;
};

// An application state that listens on a port of the system's choosing and announces on
// `network`, with short limits so that the tests of time-outs stay short.
inline commands::AppState make_test_state(const std::shared_ptr<FakeNetwork>& network,
                                          std::string machine_name = "test-machine") {
    commands::AppState state = commands::make_app_state();
    state.machine_name = std::move(machine_name);
    state.discovery.start_responder = network->responder();
    state.transfer.ports = {0, 0};
    return state;
}

inline std::uint16_t listening_port(commands::AppState& state) {
    std::lock_guard lock(state.transfer.port->mutex);
    return state.transfer.port->value;
}

}  // namespace tovali::lan_test
