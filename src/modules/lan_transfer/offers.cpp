// The user's answer to an offer, and the rest of the conversation on its connection.
#include "modules/lan_transfer/content_limit.h"
#include "modules/lan_transfer/receiver.h"
#include "modules/lan_transfer/transfer_message.h"

namespace tovali::modules::lan_transfer {

namespace {

TransferResult answer_offer(const Shared<OfferMap>& offers, const std::string& transfer_id,
                            OfferStatus answer, const char* done_text) {
    std::lock_guard lock(offers->mutex);
    auto it = offers->value.find(transfer_id);
    if (it == offers->value.end()) return {false, "Transfer not found", transfer_id};
    if (it->second.status != OfferStatus::Pending) {
        return {false, "Transfer is not in pending state", transfer_id};
    }
    it->second.status = answer;
    return {true, done_text, transfer_id};
}

// Takes the offer's connection out of the map: from now on only the caller uses it.
std::optional<Connection> take_connection(const Shared<ConnectionMap>& connections,
                                          const std::string& transfer_id) {
    std::lock_guard lock(connections->mutex);
    auto node = connections->value.extract(transfer_id);
    if (!node) return std::nullopt;
    return std::move(node.mapped());
}

}  // namespace

Millis transfer_time_limit(const ReceiverLimits& limits, std::uint64_t content_size,
                           const std::string& transfer_id) {
    const std::uint64_t rate = std::max<std::uint64_t>(limits.transfer_min_rate, 1);
    const std::uint64_t size = data_message_limit(content_size, transfer_id);
    return limits.transfer_floor + Millis(size * 1000 / rate);
}

void stop_transfer(TcpStream& stream, const std::string& transfer_id, const std::string& reason,
                   Clock::time_point until) {
    stream.set_deadline(until);
    write_message(stream, Reject{transfer_id, reason});
    stream.close_after_answer(until);
}

void close_waiting_connections(ConnectionMap waiting) {
    // A sender that waits for the answer to its offer reads at once: the time is for all.
    const Clock::time_point until = Clock::now() + kLastAnswerTime;
    for (auto& [transfer_id, connection] : waiting) {
        stop_transfer(connection, transfer_id, kSharingStoppedText, until);
    }
}

TransferResult accept_offer(const Shared<OfferMap>& offers, const std::string& transfer_id) {
    return answer_offer(offers, transfer_id, OfferStatus::Accepted, "Transfer accepted");
}

TransferResult reject_offer(const Shared<OfferMap>& offers, const std::string& transfer_id) {
    return answer_offer(offers, transfer_id, OfferStatus::Rejected, "Transfer rejected");
}

ReceivedText complete_accepted_transfer(const std::string& transfer_id,
                                        const Shared<ConnectionMap>& connections,
                                        const Shared<OfferMap>& offers,
                                        const ReceiverLimits& limits) {
    std::optional<Connection> stream = take_connection(connections, transfer_id);
    if (!stream) return {std::nullopt, "Connection not found for transfer"};

    PendingOffer offer;
    {
        std::lock_guard lock(offers->mutex);
        auto it = offers->value.find(transfer_id);
        if (it == offers->value.end()) return {std::nullopt, "Offer not found"};
        offer = it->second;
    }

    // The whole transfer has one deadline, scaled to the data the offer announced, and the
    // data may not be larger than announced: a peer cannot hold this task or fill memory.
    const std::uint64_t frame_limit = data_message_limit(offer.file_size, transfer_id);
    const Clock::time_point deadline =
        Clock::now() + transfer_time_limit(limits, offer.file_size, transfer_id);
    stream->set_deadline(deadline);
    stream->set_read_timeout(limits.data_timeout);
    stream->set_write_timeout(limits.data_timeout);
    if (auto error = write_message(*stream, Accept{transfer_id})) return {std::nullopt, *error};

    ReadResult read = read_message(*stream, static_cast<std::uint32_t>(frame_limit));
    if (!read.message) {
        std::string text;
        if (read.too_large)
            text = kDataTooLargeText;
        else if (Clock::now() >= deadline)
            text = kTransferTooSlowText;
        else
            return {std::nullopt, "Failed to receive file data: " + read.error};
        stop_transfer(*stream, transfer_id, text, Clock::now() + kLastAnswerTime);
        return {std::nullopt, text, stop_code(text)};
    }
    auto* data = std::get_if<FileData>(&*read.message);
    if (!data) return {std::nullopt, "Unexpected message (expected FileData)"};

    // The sender hears success only when every check has passed.
    ReceivedText checked = check_file_data(std::move(*data), offer);
    if (!checked.text) {
        write_message(*stream, Complete{transfer_id, false});
        return checked;
    }
    if (auto error = write_message(*stream, Complete{transfer_id, true})) {
        return {std::nullopt, *error};
    }

    {
        std::lock_guard lock(offers->mutex);
        auto it = offers->value.find(transfer_id);
        // A newer offer under the same id (a peer's repeat) is not this one.
        if (it != offers->value.end() && it->second.status == OfferStatus::Accepted) {
            it->second.status = OfferStatus::Completed;
        }
    }
    return checked;
}

std::optional<std::string> complete_rejected_transfer(const std::string& transfer_id,
                                                      const std::optional<std::string>& reason,
                                                      const Shared<ConnectionMap>& connections,
                                                      const ReceiverLimits& limits) {
    std::optional<Connection> stream = take_connection(connections, transfer_id);
    if (!stream) return "Connection not found for transfer";
    stream->set_write_timeout(limits.data_timeout);
    return write_message(*stream, Reject{transfer_id, reason});
}

}  // namespace tovali::modules::lan_transfer
