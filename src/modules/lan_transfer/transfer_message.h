// The messages of one LAN transfer conversation, their frames on the stream, and the
// SHA-256 digest that the offer carries.
//
// A frame is the body's length as 4 bytes (unsigned, big-endian) followed by the body: one
// message as compact JSON, {"type":"<tag>", fields...}.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "modules/lan_transfer/tcp_stream.h"

namespace tovali::modules::lan_transfer {

// The largest body a reader takes: 50 MiB. Only the data of an accepted offer comes close.
inline constexpr std::uint32_t kMaxMessageLength = 52'428'800;
// What a peer may send before the user has accepted its offer, and every answer a sender
// reads: the greeting, the offer and the short answers are a few hundred bytes.
inline constexpr std::uint32_t kMaxSmallMessageLength = 64 * 1024;

struct Hello {
    std::string peer_id;
    std::string peer_name;
    std::string version;
};
struct HelloAck {
    std::string peer_id;
    std::string peer_name;
    std::string version;
};
struct FileOffer {
    std::string transfer_id;
    std::string file_name;
    std::uint64_t file_size = 0;
    std::string file_type;
    std::string sha256;
};
struct Accept {
    std::string transfer_id;
};
struct Reject {
    std::string transfer_id;
    std::optional<std::string> reason;
};
struct FileData {
    std::string transfer_id;
    std::string data;  // the content in standard base64
};
struct Complete {
    std::string transfer_id;
    bool success = false;
};

using TransferMessage =
    std::variant<Hello, HelloAck, FileOffer, Accept, Reject, FileData, Complete>;

// The compact JSON body of a message: "type" first, then the fields in declaration order;
// "reason" is always written (null when absent).
std::string message_to_json(const TransferMessage& message);

// Reads a body. On failure nullopt, and `error` gets the reader's text with its position
// (missing, repeated or ill-typed fields, an unknown tag, characters after the value).
std::optional<TransferMessage> message_from_json(std::string_view body, std::string* error);

// Writes one frame. Returns nullopt, or "Failed to write message length: {}" /
// "Failed to write message body: {}".
std::optional<std::string> write_message(TcpStream& stream, const TransferMessage& message);

// Writes the FileData message for `content` exactly as write_message would write
// FileData{transfer_id, base64 of content}, but encodes and sends the content piece by
// piece, so that neither its base64 text nor the whole body is ever held in memory.
std::optional<std::string> write_file_data(TcpStream& stream, const std::string& transfer_id,
                                           std::string_view content);

struct ReadResult {
    std::optional<TransferMessage> message;
    std::string error;       // when there is no message
    bool too_large = false;  // the frame was refused by its length, its body left unread
};

// Reads one frame whose body may be at most `max_length` bytes. Failures: "Failed to read
// message length: {}", "Message too large: {} bytes" (nothing of the body is read),
// "Failed to read message body: {}", "Failed to parse message: {}". The body's buffer grows
// with the bytes that actually arrive, so an announced length costs nothing by itself.
ReadResult read_message(TcpStream& stream, std::uint32_t max_length = kMaxMessageLength);

// SHA-256 as 64 lower-case hexadecimal digits.
std::string compute_sha256(std::string_view bytes);
// True when the digest of `bytes` is exactly `expected` (no case folding, no trimming).
bool verify_sha256(std::string_view bytes, std::string_view expected);

}  // namespace tovali::modules::lan_transfer
