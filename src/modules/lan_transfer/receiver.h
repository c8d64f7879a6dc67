// The receiving side: the listener that takes peers' connections, the greeting and offer
// of each, the offers that wait for the user, and the user's answer.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "modules/lan_transfer/stop_reasons.h"
#include "modules/lan_transfer/transfer_message.h"
#include "modules/lan_transfer/transfer_result.h"
#include "modules/lan_transfer/transfer_state.h"

namespace tovali::modules::lan_transfer {

// This copy as it answers a greeting.
struct Identity {
    std::string instance_id;
    std::string machine_name;
    std::string version;
};

// A bound, listening IPv4 socket and its port.
class ListeningSocket {
  public:
    ListeningSocket(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
    ListeningSocket(ListeningSocket&& other) noexcept
        : fd_(std::exchange(other.fd_, -1)), port_(other.port_) {}
    ListeningSocket& operator=(ListeningSocket&& other) noexcept {
        std::swap(fd_, other.fd_);
        std::swap(port_, other.port_);
        return *this;
    }
    ~ListeningSocket();
    int release() { return std::exchange(fd_, -1); }
    std::uint16_t port() const { return port_; }

  private:
    int fd_;
    std::uint16_t port_;
};

// Takes the first port of `ports` that can be bound on 0.0.0.0 and listens on it: the port
// is chosen by binding it, so nobody can take it in between. Failures: "No available port
// found in range {}-{}", "Failed to bind TCP listener on port {}: {}".
std::optional<ListeningSocket> bind_transfer_port(PortRange ports, std::string* error);

// Starts the listener thread on `socket`. Each accepted connection from the local network
// gets a thread of its own for the greeting and the offer (at most `limits.max_handshakes`
// at once); an offer is stored in `offers` with its connection in `connections`. The
// thread also drops offers older than `limits.offer_lifetime`, with their connections.
std::optional<ListenerStop> start_tcp_listener(ListeningSocket socket, Identity identity,
                                               ReceiverLimits limits, Shared<OfferMap> offers,
                                               Shared<ConnectionMap> connections,
                                               std::string* error);

// The receiving half of a conversation up to the stored offer: Hello, HelloAck, FileOffer.
// Peers may send only small messages here. Returns nullopt when the offer was stored (the
// connection moved into `connections`), else the failure text; the caller closes it then.
std::optional<std::string> handle_incoming_connection(TcpStream& connection,
                                                      const Identity& identity,
                                                      const ReceiverLimits& limits,
                                                      const Shared<OfferMap>& offers,
                                                      const Shared<ConnectionMap>& connections);

// Copies of the offers that wait for the user, sorted by transfer id (byte order).
std::vector<PendingOffer> get_pending_offers(const Shared<OfferMap>& offers);

// Drops offers older than `lifetime`, whatever their status, and closes their connections.
void expire_offers(const Shared<OfferMap>& offers, const Shared<ConnectionMap>& connections,
                   Millis lifetime);

// The user's answer to a pending offer: only the status changes here.
TransferResult accept_offer(const Shared<OfferMap>& offers, const std::string& transfer_id);
TransferResult reject_offer(const Shared<OfferMap>& offers, const std::string& transfer_id);

// How long a receiver spends on a last answer before it closes the connection: the peer
// may have stopped reading.
inline constexpr Millis kLastAnswerTime{2000};

// Ends a transfer with the receiver's reason (a Reject), which the sender reads even while
// it is still writing its data, and closes the connection by `until`; what the sender
// still sends is left unread.
void stop_transfer(TcpStream& stream, const std::string& transfer_id, const std::string& reason,
                   Clock::time_point until);

// Tells the senders of offers that wait for the user that sharing was switched off, and
// closes their connections; within kLastAnswerTime for all of them together.
void close_waiting_connections(ConnectionMap waiting);

struct ReceivedText {
    std::optional<std::string> text;       // the received workspace state as text
    std::string error;                     // when there is no text
    std::optional<std::string> code = {};  // of a stop of this receiver's own (StopReason)
};

// The checks of an accepted offer's data, in order: base64, size and digest as the offer
// announced them, UTF-8, a JSON object. The content, or the failure text for the user.
ReceivedText check_file_data(FileData data, const PendingOffer& offer);

// How long a transfer may take from Accept to its last byte, for an offer of
// `content_size` bytes: the floor plus the largest data message the offer allows at the
// lowest rate expected.
Millis transfer_time_limit(const ReceiverLimits& limits, std::uint64_t content_size,
                           const std::string& transfer_id);

// After an accept: asks for the data, checks it (check_file_data) and answers Complete,
// with success only when every check passed. Blocks on the network, each wait at most
// `limits.data_timeout` and all of them within transfer_time_limit; a data message larger
// than the offer allows is refused unread. A transfer ended by these bounds is answered
// with a Reject whose reason is the user's text, which the sender reads even while it is
// still writing.
ReceivedText complete_accepted_transfer(const std::string& transfer_id,
                                        const Shared<ConnectionMap>& connections,
                                        const Shared<OfferMap>& offers,
                                        const ReceiverLimits& limits);

// After a reject: tells the sender and closes the connection. Nullopt or the failure text.
std::optional<std::string> complete_rejected_transfer(const std::string& transfer_id,
                                                      const std::optional<std::string>& reason,
                                                      const Shared<ConnectionMap>& connections,
                                                      const ReceiverLimits& limits);

}  // namespace tovali::modules::lan_transfer
