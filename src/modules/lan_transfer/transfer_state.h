// The receiving side's state: the offers that peers have made since sharing last started,
// the connections that wait for the user's answer, and the listener's port.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "modules/lan_transfer/tcp_stream.h"
#include "shared_value.h"

namespace tovali::modules::lan_transfer {

enum class OfferStatus : std::uint8_t { Pending, Accepted, Rejected, Completed };

// One incoming offer, as its sender described it.
struct PendingOffer {
    std::string transfer_id;  // the sender's id for the transfer; also the key
    std::string from_peer;    // the name the sender claims
    std::string file_name;
    std::string sha256;           // the digest the data must have
    std::uint64_t file_size = 0;  // as claimed; checked against the data on accept
    OfferStatus status = OfferStatus::Pending;
    Clock::time_point received_at{};  // offers expire
    std::string from_address;         // where the offer came from; offers are capped per address
};

// An open connection of an offer that waits for the user's answer.
using Connection = TcpStream;

using OfferMap = std::map<std::string, PendingOffer>;
using ConnectionMap = std::map<std::string, Connection>;

// What a peer can make this copy hold, and how long it waits for peers. The caps hold per
// sending address as well as in total, so that one host cannot take every place.
struct ReceiverLimits {
    Millis handshake_timeout{5'000};  // Hello and FileOffer must both arrive within this
    Millis data_timeout{60'000};      // after Accept: each wait for the data, and writes
    // After Accept the whole transfer ends within the floor plus the time the announced data
    // takes at the lowest rate a local network is expected to manage: a link of 64 KiB/s
    // (0.5 Mbit/s) carries about 61 KiB/s of data after the TCP/IP headers, and the rate
    // leaves a fifth of that for its slower moments. The largest offer gets about 18 minutes.
    Millis transfer_floor{30'000};
    std::uint64_t transfer_min_rate = 48 * 1024;  // bytes per second
    Millis offer_lifetime{300'000};               // the sender waits as long for an answer
    std::size_t max_handshakes = 8;               // connections that have not yet made their offer
    std::size_t max_handshakes_per_address = 2;
    std::size_t max_pending_offers = 16;  // offers waiting for the user
    std::size_t max_pending_offers_per_address = 4;
};

// The ports the listener tries, in order; {0, 0} lets the system choose (tests).
struct PortRange {
    std::uint16_t first = 19750;
    std::uint16_t last = 19759;
};

// The running listener: stopping it ends its thread and every handshake in progress and
// frees its port before `stop` returns. Dropping it stops it too.
class ListenerStop {
  public:
    ListenerStop(int wake_fd, std::thread thread);
    ListenerStop(ListenerStop&& other) noexcept;
    ListenerStop& operator=(ListenerStop&& other) noexcept;
    ~ListenerStop();
    void stop();

  private:
    int wake_fd_ = -1;
    std::thread thread_;
};

struct TransferState {
    Shared<OfferMap> pending_offers = make_shared_guarded<OfferMap>();
    Shared<bool> is_listening = make_shared_guarded<bool>();
    Shared<std::uint16_t> port = make_shared_guarded<std::uint16_t>();
    PortRange ports;
    ReceiverLimits limits;

    // No pending offers, not listening, port 0.
    static TransferState make_new() { return TransferState{}; }
};

}  // namespace tovali::modules::lan_transfer
