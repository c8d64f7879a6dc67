// The user's answer to an offer, and the rest of the conversation on its connection.
#include "base64.h"
#include "json/json_reader.h"
#include "modules/lan_transfer/content_limit.h"
#include "modules/lan_transfer/receiver.h"
#include "modules/lan_transfer/transfer_message.h"
#include "utf8.h"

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

// How long a transfer of a data message of `size` bytes may take after Accept.
Millis transfer_time(const ReceiverLimits& limits, std::uint64_t size) {
    const std::uint64_t rate = std::max<std::uint64_t>(limits.transfer_min_rate, 1);
    return limits.transfer_floor + Millis(size * 1000 / rate);
}

// Tells the sender that the transfer failed, briefly: the data itself is left unread.
void refuse_data(TcpStream& stream, const std::string& transfer_id) {
    stream.set_deadline(Clock::now() + Millis(2000));
    write_message(stream, Complete{transfer_id, false});
    stream.shutdown_both();
}

// Where the first invalid UTF-8 sequence starts, in the words of the standard decoder.
std::string utf8_fault(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t bad = 0;
        std::size_t length = utf8_sequence_length(bytes, i, bad);
        if (length > 0) {
            i += length;
            continue;
        }
        if (i + bad >= bytes.size())
            return "incomplete utf-8 byte sequence from index " + std::to_string(i);
        return "invalid utf-8 sequence of " + std::to_string(bad) + " bytes from index " +
               std::to_string(i);
    }
    return "invalid utf-8";
}

// The checks of the received bytes, in order; the failure text or empty.
std::string check_data(const std::string& bytes, const PendingOffer& offer) {
    if (bytes.size() != offer.file_size) {
        return "Size mismatch: the offer announced " + std::to_string(offer.file_size) +
               " bytes, " + std::to_string(bytes.size()) + " arrived";
    }
    if (!verify_sha256(bytes, offer.sha256)) return "SHA256 verification failed";
    if (!is_valid_utf8(bytes))
        return "Failed to decode transfer data as UTF-8: " + utf8_fault(bytes);
    // Checked by the strict reader without building the document.
    try {
        JsonReader reader(bytes);
        if (reader.skip_whitespace() != '{') {
            return "Received data is not a workspace: expected a JSON object";
        }
        reader.skip_value();
        reader.expect_end();
    } catch (const JsonReadError& e) {
        return std::string("Received data is not a workspace: ") + e.what();
    }
    return {};
}

}  // namespace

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
    const Clock::time_point deadline = Clock::now() + transfer_time(limits, frame_limit);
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
        refuse_data(*stream, transfer_id);
        return {std::nullopt, text};
    }
    auto* data = std::get_if<FileData>(&*read.message);
    if (!data) return {std::nullopt, "Unexpected message (expected FileData)"};

    // The sender hears success only when every check has passed.
    std::string failure;
    std::string decode_error;
    std::optional<std::string> bytes = base64_decode(data->data, &decode_error);
    data->data = std::string();  // the base64 text is no longer needed
    if (!bytes)
        failure = "Base64 decode failed: " + decode_error;
    else
        failure = check_data(*bytes, offer);
    if (!failure.empty()) {
        write_message(*stream, Complete{transfer_id, false});
        return {std::nullopt, failure};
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
    return {std::move(bytes), {}};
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
