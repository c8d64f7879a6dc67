// What a LAN peer can send: the bytes of a connection, read frame by frame by the message
// reader, and every data message among them through the receiver's checks. A message that
// is read writes back into a body that reads the same. The checks run twice: against the
// offer an honest sender would have made for the data (so that the UTF-8 and workspace
// checks after the digest are reached), where they must pass exactly when the content is
// UTF-8 and a JSON object; and against another offer, which only its own content passes.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "base64.h"
#include "json/json.h"
#include "modules/lan_transfer/receiver.h"
#include "modules/lan_transfer/transfer_message.h"
#include "utf8.h"

namespace lan = tovali::modules::lan_transfer;

namespace {

// The whole input goes into the connection before it is read: a socket holds this much.
constexpr std::size_t kMaxInput = 64 * 1024;

const std::string kOtherContent = R"({"blocks":{}})";

lan::PendingOffer offer_for(const std::string& content) {
    lan::PendingOffer offer;
    offer.transfer_id = "t";
    offer.file_size = content.size();
    offer.sha256 = lan::compute_sha256(content);
    return offer;
}

void check_round_trip(const lan::TransferMessage& message) {
    const std::string body = lan::message_to_json(message);
    std::string error;
    std::optional<lan::TransferMessage> again = lan::message_from_json(body, &error);
    if (!again || lan::message_to_json(*again) != body) std::abort();
}

void check_data(const lan::FileData& data) {
    static const lan::PendingOffer other = offer_for(kOtherContent);
    lan::ReceivedText against_other = lan::check_file_data(data, other);
    if (against_other.text ? *against_other.text != kOtherContent : against_other.error.empty()) {
        std::abort();
    }

    std::string decode_error;
    std::optional<std::string> content = tovali::base64_decode(data.data, &decode_error);
    if (!content) return;
    lan::ReceivedText honest = lan::check_file_data(data, offer_for(*content));
    std::optional<tovali::Json> document;
    if (tovali::is_valid_utf8(*content)) document = tovali::parse_json(*content);
    const bool workspace = document && document->is_object();
    if (honest.text.has_value() != workspace) std::abort();
    if (honest.text && *honest.text != *content) std::abort();
    if (!honest.text && honest.error.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return 0;
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
    for (std::size_t written = 0; written < size;) {
        ssize_t n = ::write(fds[1], data + written, size - written);
        if (n <= 0) std::abort();
        written += static_cast<std::size_t>(n);
    }
    ::close(fds[1]);  // the peer has said all it will

    lan::TcpStream connection(fds[0]);
    connection.set_read_timeout(lan::Millis(1000));
    for (;;) {
        lan::ReadResult read = lan::read_message(connection);
        if (!read.message) {
            if (read.error.empty()) std::abort();
            break;
        }
        check_round_trip(*read.message);
        if (const auto* file_data = std::get_if<lan::FileData>(&*read.message))
            check_data(*file_data);
    }
    return 0;
}
