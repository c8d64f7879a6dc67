/*
 * Turns transfer messages into JSON bodies and back, and moves those bodies over a TcpStream as
 * length-prefixed frames. Writing goes from a visitor through a small JSON builder to the stream,
 * while large file content takes a separate path that encodes and sends it in pieces. Reading
 * checks the announced length, collects the body, finds the message's tag and then parses the body
 * again with that tag's fields. JSON errors travel as exceptions inside the parser and become
 * error text at the public functions. After a failed read or write the stream may stand in the
 * middle of a frame, so no further frame can be relied on.
 */
#include "modules/lan_transfer/transfer_message.h"

#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <stdexcept>

#include "base64.h"
#include "json/command_args.h"
#include "json/record_reader.h"

namespace tovali::modules::lan_transfer {

namespace {

// ---- Writing ----------------------------------------------------------------------------

class BodyWriter {
  public:
    // Leaves the object open after the tag: the other calls append members and done() closes it.
    // The tag goes in unescaped, so it must be a plain literal. `extra` is the expected size of
    // long values, reserved ahead so that appending them doesn't regrow the string again and
    // again.
    explicit BodyWriter(const char* tag, std::size_t extra = 0) {
        out_.reserve(128 + extra);
        out_ += "{\"type\":\"";
        out_ += tag;
        out_ += '"';
    }
    BodyWriter& text(const char* key, std::string_view value) {
        this->key(key);
        append_json_string(out_, value);
        return *this;
    }
    // An absent value is still written, as null, so the key is there either way.
    BodyWriter& optional_text(const char* key, const std::optional<std::string>& value) {
        this->key(key);
        if (value)
            append_json_string(out_, *value);
        else
            out_ += "null";
        return *this;
    }
    BodyWriter& number(const char* key, std::uint64_t value) {
        this->key(key);
        out_ += std::to_string(value);
        return *this;
    }
    BodyWriter& boolean(const char* key, bool value) {
        this->key(key);
        out_ += value ? "true" : "false";
        return *this;
    }
    // Ends the chain: the text is moved out instead of copied, so the writer must not be used
    // afterwards.
    std::string done() {
        out_ += '}';
        return std::move(out_);
    }

  private:
    // The leading comma needs no first-member case, because the constructor has already written
    // "type". Keys are not escaped either.
    void key(const char* name) {
        out_ += ",\"";
        out_ += name;
        out_ += "\":";
    }
    std::string out_;
};

// std::visit needs an overload for each alternative of TransferMessage, so a new message type
// without one doesn't compile. The key names here must match the field lists in read_variant.
struct WriteVisitor {
    std::string operator()(const Hello& m) const {
        return BodyWriter("hello")
            .text("peer_id", m.peer_id)
            .text("peer_name", m.peer_name)
            .text("version", m.version)
            .done();
    }
    std::string operator()(const HelloAck& m) const {
        return BodyWriter("hello_ack")
            .text("peer_id", m.peer_id)
            .text("peer_name", m.peer_name)
            .text("version", m.version)
            .done();
    }
    std::string operator()(const FileOffer& m) const {
        return BodyWriter("file_offer")
            .text("transfer_id", m.transfer_id)
            .text("file_name", m.file_name)
            .number("file_size", m.file_size)
            .text("file_type", m.file_type)
            .text("sha256", m.sha256)
            .done();
    }
    std::string operator()(const Accept& m) const {
        return BodyWriter("accept").text("transfer_id", m.transfer_id).done();
    }
    std::string operator()(const Reject& m) const {
        return BodyWriter("reject")
            .text("transfer_id", m.transfer_id)
            .optional_text("reason", m.reason)
            .done();
    }
    std::string operator()(const FileData& m) const {
        // The data can run to megabytes, so its size is passed on for the reservation. Quotes,
        // keys and braces fit in the basic 128 bytes.
        return BodyWriter("file_data", m.data.size() + m.transfer_id.size())
            .text("transfer_id", m.transfer_id)
            .text("data", m.data)
            .done();
    }
    std::string operator()(const Complete& m) const {
        return BodyWriter("complete")
            .text("transfer_id", m.transfer_id)
            .boolean("success", m.success)
            .done();
    }
};

// ---- Reading ----------------------------------------------------------------------------

constexpr std::array<std::string_view, 7> kTags = {"hello",  "hello_ack", "file_offer", "accept",
                                                   "reject", "file_data", "complete"};

// Names the expected type in the error for a body that is not a JSON object.
const std::string kWholeMessage = "internally tagged enum TransferMessage";

// Lists the tags in table order, as in: unknown variant `x`, expected one of `hello`, `hello_ack`,
// and so on.
std::string unknown_tag_text(const std::string& tag) {
    std::string text = "unknown variant `" + tag + "`, expected one of ";
    for (std::size_t i = 0; i < kTags.size(); ++i) {
        if (i > 0) text += ", ";
        text += "`" + std::string(kTags[i]) + "`";
    }
    return text;
}

// The position in kTags is the number that read_variant switches on, so "accept" gives 3.
// Reordering the table means renumbering the cases there.
std::optional<std::size_t> tag_index(const std::string& text) {
    auto found = std::find(kTags.begin(), kTags.end(), text);
    if (found == kTags.end()) return std::nullopt;
    return static_cast<std::size_t>(found - kTags.begin());
}

// Every writer puts "type" first: then the tag is known without a pass over the whole body
// (the data message is large). Anything else takes the full first pass.
std::optional<std::size_t> leading_tag(std::string_view body) {
    // This attempt reports no errors. Malformed text, another first key or an unknown tag all give
    // nullopt, and the full pass then meets the problem again and words the error.
    try {
        JsonReader reader(body);
        if (reader.skip_whitespace() != '{') return std::nullopt;
        reader.eat();
        if (reader.skip_whitespace() != '"' || reader.read_string() != "type") return std::nullopt;
        if (reader.skip_whitespace() != ':') return std::nullopt;
        reader.eat();
        if (reader.skip_whitespace() != '"') return std::nullopt;
        return tag_index(reader.read_string());
    } catch (const JsonReadError&) {
        return std::nullopt;
    }
}

// The first pass: the tag, wherever it stands among the keys.
std::size_t read_tag(JsonReader& reader) {
    // Checked before the cursor is built, so that an array, a number or a text is reported as the
    // wrong type for a whole message.
    auto peek = reader.skip_whitespace();
    if (peek != '{') fail_invalid_type(reader, kWholeMessage);
    static constexpr std::array<std::string_view, 1> kTypeKey = {"type"};
    RecordCursor members(reader, kTypeKey);
    std::optional<std::size_t> tag;
    while (members.next_field()) {
        std::string text = read_text(reader);
        tag = tag_index(text);
        if (!tag) reader.fail(unknown_tag_text(text));
    }
    // Guarantees that the tag was set, since the dereference at the end has no check of its own.
    members.check_required({0});
    reader.expect_end();
    return *tag;
}

// Takes whole numbers from 0 up. With -1 the type is right but the value is not, so the error says
// "invalid value"; 1.5 or a text gives the invalid type error.
std::uint64_t read_u64(JsonReader& reader) {
    auto peek = reader.skip_whitespace();
    // Containers are refused on their first character, before read_value would build the whole
    // nested value.
    if (peek == '[' || peek == '{') fail_invalid_type(reader, "u64");
    Json value = reader.read_value();
    // Must come before the integer test, which is true for unsigned numbers as well; only negative
    // ones are left for that branch.
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer()) {
        reader.fail("invalid value: " + describe_unexpected(value) + ", expected u64");
    }
    reader.fail(invalid_type_text(value, "u64"));
}

bool read_bool(JsonReader& reader) {
    auto peek = reader.skip_whitespace();
    if (peek == '[' || peek == '{') fail_invalid_type(reader, "a boolean");
    Json value = reader.read_value();
    if (!value.is_boolean()) reader.fail(invalid_type_text(value, "a boolean"));
    return value.get<bool>();
}

// The second pass: the fields of the tagged variant, and "type" once more so that a repeated
// one is refused; unknown keys are skipped.
template <std::size_t N, typename ReadField>
void read_fields(JsonReader& reader, const std::array<std::string_view, N>& fields,
                 std::initializer_list<std::size_t> required, ReadField read_field) {
    // One slot more than the variant has fields: "type" takes index N, and the fields keep their
    // own indexes for `read_field`. For a FileOffer N is 5, so 0 to 4 are fields and 5 is the tag.
    std::array<std::string_view, N + 1> keys;
    std::copy(fields.begin(), fields.end(), keys.begin());
    keys[N] = "type";
    reader.skip_whitespace();
    RecordCursor members(reader, keys);
    while (auto field = members.next_field()) {
        if (*field == N) {
            // The value still has to be consumed, or the cursor would not stand at the next
            // member.
            read_text(reader);  // the tag, known already
        } else {
            read_field(*field);
        }
    }
    // Runs after the last member, because fields may come in any order.
    members.check_required(required);
    reader.expect_end();
}

// Each index passed to the lambda is a position in that case's kFields, and the required list uses
// the same positions. Reordering a field list means changing both.
TransferMessage read_variant(JsonReader& reader, std::size_t tag) {
    switch (tag) {
        case 0:
        // Both greetings have the same three fields, so they share the parsing and differ only in
        // the type built at the end.
        case 1: {
            static constexpr std::array<std::string_view, 3> kFields = {"peer_id", "peer_name",
                                                                        "version"};
            std::array<std::string, 3> values;
            read_fields(reader, kFields, {0, 1, 2},
                        [&](std::size_t f) { values[f] = read_text(reader); });
            if (tag == 0) return Hello{values[0], values[1], values[2]};
            return HelloAck{values[0], values[1], values[2]};
        }
        case 2: {
            static constexpr std::array<std::string_view, 5> kFields = {
                "transfer_id", "file_name", "file_size", "file_type", "sha256"};
            FileOffer m;
            read_fields(reader, kFields, {0, 1, 2, 3, 4}, [&](std::size_t f) {
                if (f == 0) m.transfer_id = read_text(reader);
                if (f == 1) m.file_name = read_text(reader);
                if (f == 2) m.file_size = read_u64(reader);
                if (f == 3) m.file_type = read_text(reader);
                if (f == 4) m.sha256 = read_text(reader);
            });
            return m;
        }
        case 3: {
            static constexpr std::array<std::string_view, 1> kFields = {"transfer_id"};
            Accept m;
            read_fields(reader, kFields, {0},
                        [&](std::size_t) { m.transfer_id = read_text(reader); });
            return m;
        }
        case 4: {
            static constexpr std::array<std::string_view, 2> kFields = {"transfer_id", "reason"};
            Reject m;
            // Only transfer_id is required: a Reject without "reason" is accepted and keeps an
            // empty optional.
            read_fields(reader, kFields, {0}, [&](std::size_t f) {
                if (f == 0) m.transfer_id = read_text(reader);
                if (f == 1) m.reason = read_optional_text(reader);
            });
            return m;
        }
        case 5: {
            static constexpr std::array<std::string_view, 2> kFields = {"transfer_id", "data"};
            FileData m;
            read_fields(reader, kFields, {0, 1}, [&](std::size_t f) {
                if (f == 0) m.transfer_id = read_text(reader);
                if (f == 1) m.data = read_text(reader);
            });
            return m;
        }
        // Stands for index 6, "complete". A tag added to the table needs its own case, or it would
        // be parsed as a Complete here.
        default: {
            static constexpr std::array<std::string_view, 2> kFields = {"transfer_id", "success"};
            Complete m;
            read_fields(reader, kFields, {0, 1}, [&](std::size_t f) {
                if (f == 0) m.transfer_id = read_text(reader);
                if (f == 1) m.success = read_bool(reader);
            });
            return m;
        }
    }
}

}  // namespace

std::string message_to_json(const TransferMessage& message) {
    return std::visit(WriteVisitor{}, message);
}

// Only JsonReadError becomes a failure result; other exceptions pass through to the caller.
// `error` may be null when the text isn't wanted.
std::optional<TransferMessage> message_from_json(std::string_view body, std::string* error) {
    try {
        std::optional<std::size_t> tag = leading_tag(body);
        if (!tag) {
            JsonReader first(body);
            tag = read_tag(first);
        }
        // Starts again at the beginning of the body, since the fields may stand before the tag.
        JsonReader second(body);
        return read_variant(second, *tag);
    } catch (const JsonReadError& e) {
        if (error) *error = e.what();
        return std::nullopt;
    }
}

std::optional<std::string> write_message(TcpStream& stream, const TransferMessage& message) {
    std::string body;
    // The body is complete before the first byte is sent, so a serialization failure leaves the
    // stream untouched.
    try {
        body = message_to_json(message);
    } catch (const std::exception& e) {
        return std::string("Failed to serialize message: ") + e.what();
    }
    const auto length = static_cast<std::uint32_t>(body.size());
    // Most significant byte first, whatever the machine's own order: a body of 300 bytes gets the
    // prefix 00 00 01 2C.
    const unsigned char prefix[4] = {
        static_cast<unsigned char>(length >> 24), static_cast<unsigned char>(length >> 16),
        static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length)};
    if (auto error = stream.write_all(prefix, sizeof prefix)) {
        return "Failed to write message length: " + *error;
    }
    if (auto error = stream.write_all(body.data(), body.size())) {
        return "Failed to write message body: " + *error;
    }
    return std::nullopt;
}

std::optional<std::string> write_file_data(TcpStream& stream, const std::string& transfer_id,
                                           std::string_view content) {
    std::string head;
    try {
        // Serializing with empty data yields the exact text around the content, with transfer_id
        // already escaped. It ends in "data":"" and the closing brace, so cutting off the last two
        // characters leaves `head` just inside the open quotes.
        head = message_to_json(FileData{transfer_id, ""});
    } catch (const std::exception& e) {
        return std::string("Failed to serialize message: ") + e.what();
    }
    const std::string tail = head.substr(head.size() - 2);  // "}
    head.resize(head.size() - 2);
    // The length goes out before any content is encoded, so it is computed: base64 turns each
    // started group of three bytes into four characters. Content of 5 bytes gives (5 + 2) / 3 * 4
    // = 8. The base64 alphabet needs no JSON escaping, so nothing else adds to the size.
    const std::uint64_t size = head.size() + (content.size() + 2) / 3 * 4 + tail.size();
    // Tested before the first write, while refusing still leaves the stream untouched; a larger
    // size would not fit the 4-byte prefix.
    if (size > 0xFFFFFFFFu) return "Failed to serialize message: the message is too large";

    const auto length = static_cast<std::uint32_t>(size);
    const unsigned char prefix[4] = {
        static_cast<unsigned char>(length >> 24), static_cast<unsigned char>(length >> 16),
        static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length)};
    if (auto error = stream.write_all(prefix, sizeof prefix)) {
        return "Failed to write message length: " + *error;
    }
    auto write = [&](std::string_view piece) {
        return stream.write_all(piece.data(), piece.size());
    };
    if (auto error = write(head)) return "Failed to write message body: " + *error;
    // Whole groups of three bytes per piece, so that the pieces' base64 joins up.
    constexpr std::size_t kPiece = 3 * 256 * 1024;
    // Each full piece is 786,432 bytes and becomes 1,048,576 characters without padding. Only the
    // last piece can end in "=", where it is valid. Empty content skips the loop and leaves "data"
    // an empty string.
    for (std::size_t at = 0; at < content.size(); at += kPiece) {
        if (auto error = write(base64_encode(content.substr(at, kPiece)))) {
            return "Failed to write message body: " + *error;
        }
    }
    if (auto error = write(tail)) return "Failed to write message body: " + *error;
    return std::nullopt;
}

// Blocks until a whole frame has arrived or a read fails.
ReadResult read_message(TcpStream& stream, std::uint32_t max_length) {
    unsigned char prefix[4];
    if (auto error = stream.read_exact(prefix, sizeof prefix)) {
        return {std::nullopt, "Failed to read message length: " + *error};
    }
    const std::uint32_t length = (std::uint32_t{prefix[0]} << 24) |
                                 (std::uint32_t{prefix[1]} << 16) |
                                 (std::uint32_t{prefix[2]} << 8) | std::uint32_t{prefix[3]};
    // The limit itself is allowed: with 65,536 a body of 65,536 bytes passes and one of 65,537 is
    // refused. The unread body is still in the stream, so the next bytes are not a new prefix.
    if (length > max_length) {
        return {std::nullopt, "Message too large: " + std::to_string(length) + " bytes", true};
    }
    // Grows as the bytes come, in steps of at most 1 MiB.
    constexpr std::size_t kStep = 1 << 20;
    std::string body;
    // A length of 2.5 MiB is read in steps of 1, 1 and 0.5 MiB. A length of 0 skips the loop and
    // hands an empty body to the parser.
    while (body.size() < length) {
        const std::size_t have = body.size();
        const std::size_t step = std::min<std::size_t>(kStep, length - have);
        // Done once, before the first step, and for at most 4 MiB, so a large announced length
        // alone cannot claim its full size.
        if (have == 0) body.reserve(std::min<std::size_t>(length, 4 * kStep));
        body.resize(have + step);
        if (auto error = stream.read_exact(body.data() + have, step)) {
            return {std::nullopt, "Failed to read message body: " + *error};
        }
    }
    std::string parse_error;
    auto message = message_from_json(body, &parse_error);
    if (!message) return {std::nullopt, "Failed to parse message: " + parse_error};
    return {std::move(message), {}};
}

std::string compute_sha256(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // Sets `size` to 32 for SHA-256; the buffer has room for the longest digest of the library.
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 is not available");
    }
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (unsigned int i = 0; i < size; ++i) {
        // High half first, so the byte 0xAF becomes "af".
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0x0F];
    }
    return out;
}

// False means a different digest; if the digest can't be computed, the exception from
// compute_sha256 passes through. An `expected` with upper-case letters never matches.
bool verify_sha256(std::string_view bytes, std::string_view expected) {
    return compute_sha256(bytes) == expected;
}

}  // namespace tovali::modules::lan_transfer
