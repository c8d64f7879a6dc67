#include "modules/lan_transfer/sender.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include "modules/lan_transfer/content_limit.h"
#include "modules/lan_transfer/stop_reasons.h"
#include "modules/lan_transfer/transfer_message.h"
#include "uuid.h"

namespace tovali::modules::lan_transfer {

namespace {

// How long a sender whose data could not all be written still looks for the receiver's
// answer: a receiver that ends a transfer answers before it closes, so the answer is
// there already when the write fails.
constexpr Millis kLateAnswerTime{2000};

struct PeerAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
    std::string text;  // address:port, or [address]:port for IPv6
};

// An IP address in its standard text form only: no host names, ports, brackets or zones.
std::optional<PeerAddress> parse_peer(const std::string& address, std::uint16_t port) {
    PeerAddress peer;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&peer.storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&peer.storage);
    if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        peer.length = sizeof *v4;
        peer.text = address + ":" + std::to_string(port);
        return peer;
    }
    if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        peer.length = sizeof *v6;
        peer.text = "[" + address + "]:" + std::to_string(port);
        return peer;
    }
    return std::nullopt;
}

}  // namespace

TransferResult send_to_peer(const std::string& peer_address, std::uint16_t peer_port,
                            const std::string& own_id, const std::string& own_name,
                            const std::string& version, const std::string& project_name,
                            std::string_view content, const SenderTimeouts& timeouts) {
    auto peer = parse_peer(peer_address, peer_port);
    if (!peer) {
        return {false, "Invalid peer IP address '" + peer_address + "': invalid IP address syntax",
                std::nullopt};
    }
    // A receiver reads at most one 50 MiB message: say so now rather than after its user
    // has accepted.
    const std::string transfer_id = new_uuid_v4();
    if (!fits_in_one_message(content.size(), transfer_id)) {
        return {
            false,
            "Project too large for a LAN transfer: " + std::to_string(content.size()) + " bytes",
            std::nullopt};
    }

    // Digested before connecting: the receiver gives the greeting and the offer only a few
    // seconds together.
    const std::string digest = compute_sha256(content);

    std::string connect_error;
    auto stream = TcpStream::connect(reinterpret_cast<const sockaddr*>(&peer->storage),
                                     peer->length, timeouts.connect, &connect_error);
    if (!stream) {
        return {false, "Failed to connect to " + peer->text + ": " + connect_error, std::nullopt};
    }
    stream->set_read_timeout(timeouts.reply);
    stream->set_write_timeout(timeouts.reply);

    if (auto error = write_message(*stream, Hello{own_id, own_name, version})) {
        return {false, "Hello failed: " + *error, std::nullopt};
    }
    // Every answer of the peer is a short message: a larger frame is refused unread.
    ReadResult ack = read_message(*stream, kMaxSmallMessageLength);
    if (!ack.message) return {false, "HelloAck failed: " + ack.error, std::nullopt};
    if (!std::holds_alternative<HelloAck>(*ack.message)) {
        return {false, "Unexpected response (expected HelloAck)", std::nullopt};
    }

    auto failed = [&](std::string text) {
        return TransferResult{false, std::move(text), transfer_id};
    };
    auto rejected = [&](const Reject& reject) {
        const StopReason* stop = find_stop(reject.reason);
        TransferResult result = failed(rejected_text(reject.reason));
        if (stop) result.code = stop->code;
        return result;
    };
    const FileOffer offer{transfer_id, project_name + ".tovali", content.size(), "project", digest};
    if (auto error = write_message(*stream, offer)) return failed("FileOffer failed: " + *error);

    stream->set_read_timeout(timeouts.answer);
    ReadResult answer = read_message(*stream, kMaxSmallMessageLength);
    if (!answer.message) return failed("No response from peer: " + answer.error);
    if (auto* reject = std::get_if<Reject>(&*answer.message)) {
        return rejected(*reject);
    }
    if (!std::holds_alternative<Accept>(*answer.message)) {
        return failed("Unexpected response (expected Accept/Reject)");
    }

    stream->set_read_timeout(timeouts.reply);
    if (auto error = write_file_data(*stream, transfer_id, content)) {
        // A receiver that stopped the transfer has said why before it closed.
        stream->set_deadline(Clock::now() + kLateAnswerTime);
        ReadResult late = read_message(*stream, kMaxSmallMessageLength);
        if (late.message) {
            if (auto* reject = std::get_if<Reject>(&*late.message)) {
                return rejected(*reject);
            }
            auto* done = std::get_if<Complete>(&*late.message);
            if (done && !done->success) return failed("Peer reported transfer failure");
        }
        return failed("FileData send failed: " + *error);
    }
    ReadResult complete = read_message(*stream, kMaxSmallMessageLength);
    if (!complete.message) return failed("Complete response failed: " + complete.error);
    if (auto* reject = std::get_if<Reject>(&*complete.message)) {
        return rejected(*reject);
    }
    auto* done = std::get_if<Complete>(&*complete.message);
    if (!done) return failed("Unexpected response (expected Complete)");
    if (!done->success) return failed("Peer reported transfer failure");
    return {true, "Transfer completed successfully", transfer_id};
}

}  // namespace tovali::modules::lan_transfer
