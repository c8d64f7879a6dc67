// Two application states on 127.0.0.1: one sends, the other lists the offer and answers.
// Raw peers that speak the protocol by hand stand in for broken or hostile copies.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <future>

#include "base64.h"
#include "lan_fixtures.h"
#include "modules/lan_transfer/receiver.h"
#include "modules/lan_transfer/sender.h"

namespace tovali::commands {
namespace {

using namespace lan_test;
namespace lan = modules::lan_transfer;

// A complete JSON object in plain ASCII, so it passes the receiver's workspace check and its
// size() is the byte count an offer announces. The check tests below break one property of such a
// text at a time.
const std::string kWorkspace =
    R"({"blocks":{"languageVersion":0,"blocks":[{"type":"noun","id":"a"}]}})";

// Both states share one FakeNetwork, while the transfers themselves run over real sockets on
// 127.0.0.1. The two names differ so that a test can tell whose identity shows up in an offer or a
// greeting.
struct Pair : ::testing::Test {
    std::shared_ptr<FakeNetwork> network = std::make_shared<FakeNetwork>();
    AppState sender = make_test_state(network, "sender-mac");
    AppState receiver = make_test_state(network, "receiver-pc");

    void SetUp() override {
        // An ASSERT that fails in SetUp keeps the test body from running. The bodies need this,
        // because they connect to the port that the receiver listens on once sharing has started.
        ASSERT_TRUE(start_lan_sharing(sender).ok);
        ASSERT_TRUE(start_lan_sharing(receiver).ok);
    }
    void TearDown() override {
        // Some tests have already stopped one side when this runs, so stopping a state a second
        // time has to be harmless.
        stop_lan_sharing(sender);
        stop_lan_sharing(receiver);
    }

    // The send blocks until the receiver has answered, so it runs on its own thread while the test
    // plays the receiving user. The future comes from std::async, whose destructor waits: a test
    // that returns early still sits out the send before TearDown runs.
    std::future<lan::TransferResult> send(std::string name = "Plan",
                                          std::string data = kWorkspace) {
        // Read on the test's thread before the worker starts, so the worker touches only the
        // sender's state. Name and data are captured by value because the parameters are gone once
        // this function returns.
        const std::uint16_t port = listening_port(receiver);
        return std::async(std::launch::async, [this, port, name, data] {
            return send_project_to_peer(sender, "127.0.0.1", port, name, data);
        });
    }

    // The receiver's list once it holds `count` offers.
    Json offers(std::size_t count = 1) {
        Json list;
        // The outcome of the wait is dropped and the last list read is returned as it is. A test
        // that depends on the number of offers asserts the size itself.
        eventually([&] {
            list = get_pending_transfers(receiver)["offers"];
            return list.size() == count;
        });
        return list;
    }
};

TEST_F(Pair, AnAcceptedOfferArrivesWholeAndTheSenderHearsSuccess) {
    auto sent = send("Plan 日本");
    // The sender makes up the transfer id, so the list is the only place where the test can learn
    // it. Waiting here also makes sure the offer has arrived before it is answered.
    Json list = offers();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["fromPeer"], "sender-mac");
    EXPECT_EQ(list[0]["fileName"], "Plan 日本.tovali");
    // The size is that of the project text in bytes, not of its base64 form on the wire.
    EXPECT_EQ(list[0]["fileSize"], kWorkspace.size());
    // Exactly the four keys id, fromPeer, fileName and fileSize: a further key that reaches the
    // page fails here.
    EXPECT_EQ(list[0].size(), 4u);
    const std::string id = list[0]["id"];

    // Accepting does the whole transfer before it returns: it tells the sender, receives the data
    // and checks it. The "dsl" value is the workspace as one JSON string, hence the second
    // encoding of kWorkspace in the expected text, not a nested object.
    Json accepted = accept_transfer(receiver, id);
    EXPECT_EQ(to_json_compact(accepted),
              R"({"success":true,"data":{"dsl":)" + to_json_compact(Json(kWorkspace)) + "}}");
    // Collected after the accept, since the sender is still waiting for the user's decision until
    // then. The id it reports has to be the one the receiver listed.
    lan::TransferResult result = sent.get();
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.message, "Transfer completed successfully");
    EXPECT_EQ(result.transfer_id, id);
    // Answered offers leave the list; a second answer is refused.
    EXPECT_TRUE(get_pending_transfers(receiver)["offers"].empty());
    EXPECT_EQ(to_json_compact(accept_transfer(receiver, id)),
              R"({"success":false,"error":"Transfer is not in pending state"})");
}

TEST_F(Pair, ARejectedOfferTellsTheSenderWhy) {
    auto sent = send();
    const std::string id = offers()[0]["id"];
    // The two sides get different texts for one event. The receiver's caller reads a success, as
    // the rejection itself worked, while the sender reads a failure with the reason "User
    // rejected" behind a fixed prefix.
    lan::TransferResult answer = reject_transfer(receiver, id);
    EXPECT_EQ(to_json_compact(to_json(answer)),
              R"({"success":true,"message":"Transfer rejected","transferId":")" + id + "\"}");
    lan::TransferResult result = sent.get();
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, "Transfer rejected: User rejected");
    EXPECT_EQ(result.transfer_id, id);
    // For an unknown id the rejection repeats the id it was given, while the accept below answers
    // with the error alone.
    EXPECT_EQ(to_json_compact(to_json(reject_transfer(receiver, "nope"))),
              R"({"success":false,"message":"Transfer not found","transferId":"nope"})");
    EXPECT_EQ(to_json_compact(accept_transfer(receiver, "nope")),
              R"({"success":false,"error":"Transfer not found"})");
}

TEST_F(Pair, SendingNeedsSharingAndAnAddress) {
    // Only a bare IP address is taken: a host name, an address with a port and a bracketed IPv6
    // address all fail the same parse. Port 1 plays no part, as the address is refused first.
    const std::vector<std::tuple<std::string, std::uint16_t, std::string>> rows = {
        {"localhost", 1, "Invalid peer IP address 'localhost': invalid IP address syntax"},
        {"127.0.0.1:80", 1, "Invalid peer IP address '127.0.0.1:80': invalid IP address syntax"},
        {"[::1]", 1, "Invalid peer IP address '[::1]': invalid IP address syntax"},
    };
    for (const auto& [address, port, text] : rows) {
        lan::TransferResult r = send_project_to_peer(sender, address, port, "n", "{}");
        // The expected JSON has no transferId key at all, because no offer was made that could
        // carry one.
        EXPECT_EQ(to_json_compact(to_json(r)), R"({"success":false,"message":")" + text + "\"}");
    }
    // Nothing listens on a port just released.
    std::uint16_t free_port;
    {
        std::string error;
        // Port 0 lets the system choose a free port. The socket closes at the end of this block,
        // which leaves a port number that was valid a moment ago and now refuses connections.
        auto socket = lan::bind_transfer_port({0, 0}, &error);
        free_port = socket->port();
    }
    lan::TransferResult refused = send_project_to_peer(sender, "127.0.0.1", free_port, "n", "{}");
    // The number 111 is ECONNREFUSED on Linux, so this text ties the test to that platform.
    EXPECT_EQ(refused.message, "Failed to connect to 127.0.0.1:" + std::to_string(free_port) +
                                   ": Connection refused (os error 111)");
    EXPECT_FALSE(refused.transfer_id);

    stop_lan_sharing(sender);
    // The receiver is still sharing and its port is good, so the refusal can come only from the
    // sender's own stopped state. The empty list below confirms that no offer got through.
    lan::TransferResult off =
        send_project_to_peer(sender, "127.0.0.1", listening_port(receiver), "n", "{}");
    EXPECT_EQ(to_json_compact(to_json(off)),
              R"({"success":false,"message":"LAN sharing is not running. Start sharing first."})");
    EXPECT_TRUE(get_pending_transfers(receiver)["offers"].empty());
}

// A listening socket on 127.0.0.1 whose accept waits, for raw peers on a thread.
std::pair<int, std::uint16_t> blocking_listener() {
    std::string error;
    auto socket = lan::bind_transfer_port({0, 0}, &error);
    const std::uint16_t port = socket->port();
    // From here on the descriptor belongs to the caller, which has to close it; the socket object
    // no longer does so at the end of the function.
    int fd = socket->release();
    // The flags are read first so that only O_NONBLOCK is cleared. With it set, accept would
    // return at once with an error whenever the peer thread is quicker than the sender's connect.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) & ~O_NONBLOCK);
    return {fd, port};
}

TEST_F(Pair, TheReceiverGreetsWithItsOwnIdentity) {
    // The constructor has exchanged greetings by the time it returns, so hello_ack can be read
    // straight away. No user action is needed for it: the receiver greets before anyone decides
    // about the offer.
    RawSender raw(listening_port(receiver), offer_for("t1", "{}"));
    EXPECT_EQ(raw.hello_ack["peer_id"], receiver.instance_id);
    EXPECT_EQ(raw.hello_ack["peer_name"], "receiver-pc");
    EXPECT_EQ(raw.hello_ack["version"], "2.1.0");
}

// Every check of the data must pass before the sender hears success.
TEST_F(Pair, DataThatFailsACheckIsRefusedAndTheSenderToldSo) {
    struct Row {
        std::string name;
        lan::FileOffer offer;
        std::string data;  // what FileData carries
        std::string error;
    };
    const std::string good = kWorkspace;
    // Each row breaks one check and keeps the others intact where it can. The "digest" row has the
    // right size, the "size" row the right digest but one byte too many announced. "not base64!"
    // has 11 characters, which is no multiple of 4. In the "utf8" row the bytes {"a":" fill
    // indexes 0 to 5, so the bad byte 0xff is at index 6. "[1]" is valid JSON but no object.
    const std::vector<Row> rows = {
        {"digest",
         {"d", "x", good.size(), "project", lan::compute_sha256("other")},
         base64_encode(good),
         "SHA256 verification failed"},
        // Upper-case digests never match.
        {"upper",
         {"u", "x", 2, "project",
          "44136FA355B3678A1146AD16F7E8649E94FB4FC21FE77E8310C060F61CAAFF8A"},
         base64_encode("{}"),
         "SHA256 verification failed"},
        {"size",
         {"s", "x", good.size() + 1, "project", lan::compute_sha256(good)},
         base64_encode(good),
         "Size mismatch: the offer announced " + std::to_string(good.size() + 1) + " bytes, " +
             std::to_string(good.size()) + " arrived"},
        {"base64", offer_for("b", good), "not base64!",
         "Base64 decode failed: Invalid input length: 11"},
        {"utf8", offer_for("8", "{\"a\":\"\xff\"}"), base64_encode("{\"a\":\"\xff\"}"),
         "Failed to decode transfer data as UTF-8: invalid utf-8 sequence of 1 bytes from index 6"},
        {"json", offer_for("j", "[1]"), base64_encode("[1]"),
         "Received data is not a workspace: expected a JSON object"},
        {"text", offer_for("t", "{"), base64_encode("{"),
         "Received data is not a workspace: EOF while parsing an object at line 1 column 1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RawSender raw(listening_port(receiver), row.offer);
        ASSERT_EQ(offers()[0]["id"], row.offer.transfer_id);
        // The accept blocks until the data has come and been checked, so it runs on a thread while
        // this one acts as the sender. Capturing row by reference is fine because the future is
        // collected before the iteration ends.
        auto accepted = std::async(
            std::launch::async, [&] { return accept_transfer(receiver, row.offer.transfer_id); });
        lan::ReadResult accept = lan::read_message(raw.stream);
        ASSERT_TRUE(accept.message && std::holds_alternative<lan::Accept>(*accept.message))
            << accept.error;
        // The id inside FileData differs from the offer's on purpose: the receiver goes by the
        // connection, and the Complete message below names the offer's id. A write returns an
        // error or nothing, so ASSERT_FALSE means that it worked.
        ASSERT_FALSE(lan::write_message(
            raw.stream, lan::FileData{"another id is taken as this one", row.data}));
        lan::ReadResult complete = lan::read_message(raw.stream);
        ASSERT_TRUE(complete.message) << complete.error;
        EXPECT_EQ(lan::message_to_json(*complete.message), R"({"type":"complete","transfer_id":")" +
                                                               row.offer.transfer_id +
                                                               R"(","success":false})");
        // The sender is told only that the transfer failed; the exact reason goes to the caller of
        // accept_transfer on the receiving side.
        EXPECT_EQ(to_json_compact(accepted.get()),
                  R"({"success":false,"error":)" + to_json_compact(Json(row.error)) + "}");
    }
}

TEST_F(Pair, ASenderThatStopsMidTransferEndsTheAcceptWithItsReason) {
    // Held by pointer so that the connection can be closed in the middle of the test, by reset,
    // instead of at its end.
    auto raw = std::make_unique<RawSender>(listening_port(receiver), offer_for("gone", kWorkspace));
    offers();
    auto accepted =
        std::async(std::launch::async, [&] { return accept_transfer(receiver, "gone"); });
    lan::ReadResult accept = lan::read_message(raw->stream);
    ASSERT_TRUE(accept.message);
    // Half a frame, then nothing more.
    const unsigned char prefix[4] = {0, 0, 1, 0};
    // The prefix is a big-endian length, here 0x00000100 or 256 bytes. Only 7 of them follow
    // before the close, so the receiver has read the length and fails inside the body, which is
    // what the expected text says.
    ASSERT_FALSE(raw->stream.write_all(prefix, 4));
    ASSERT_FALSE(raw->stream.write_all("{\"type\"", 7));
    raw.reset();
    EXPECT_EQ(
        to_json_compact(accepted.get()),
        R"({"success":false,"error":"Failed to receive file data: Failed to read message body: failed to fill whole buffer"})");
}

TEST_F(Pair, AReceiverThatStopsMidTransferFailsTheSend) {
    // A listener that accepts and then closes after reading the start of the data.
    auto [listen_fd, port] = blocking_listener();
    // The peer follows the protocol up to its Accept, then reads 100 bytes and goes away. The
    // TcpStream owns the accepted descriptor and closes it when the lambda ends; the listening one
    // is closed by hand.
    std::thread peer([listen_fd] {
        int fd = ::accept(listen_fd, nullptr, nullptr);
        TcpStream stream(fd);
        stream.set_read_timeout(5s);
        lan::read_message(stream);
        lan::write_message(stream, lan::HelloAck{"p", "p", "v"});
        auto offer = lan::read_message(stream);
        // The sender goes on to its data although this id is not the one it offered.
        lan::write_message(stream, lan::Accept{"whatever"});
        char some[100];
        stream.read_exact(some, sizeof some);
        ::close(listen_fd);
    });
    // Large enough that the data cannot all be on its way by the time the peer has read its 100
    // bytes.
    std::string big(4 << 20, 'x');
    lan::TransferResult result =
        lan::send_to_peer("127.0.0.1", port, "me", "me", "2.1.0", "Big", big);
    peer.join();
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.transfer_id);
    // How much the system's socket buffers take in decides where the sender notices the close:
    // while writing the data, or later while waiting for the Complete message. Both are right, so
    // the test takes either prefix.
    EXPECT_TRUE(
        result.message.starts_with("FileData send failed: Failed to write message body: ") ||
        result.message.starts_with("Complete response failed: "))
        << result.message;
}

// A receiver that ends the transfer while the data is still being written: the sender's
// write fails, and it reads the receiver's reason after all.
TEST(LanSender, AReceiverThatStopsTheTransferIsHeardWithItsReason) {
    // The code is what the page words the end by, in its own language.
    struct Row {
        std::string reason;
        std::string text;
        std::optional<std::string> code;
    };
    // The three known reasons are matched by their constants and turned into the sender's own
    // sentence plus a code. An unknown reason falls back to the wording of an ordinary rejection
    // and leaves the code empty.
    const std::vector<Row> rows = {
        {lan::kTransferTooSlowText, "The receiver stopped the transfer: it took too long",
         "transfer_too_slow"},
        {lan::kDataTooLargeText,
         "The receiver stopped the transfer: more data came than was offered", "data_too_large"},
        {lan::kSharingStoppedText, "The receiver stopped the transfer: it switched LAN sharing off",
         "sharing_stopped"},
        // A reason of another version: the receiver's own words, and no code.
        {"Out of patience", "Transfer rejected: Out of patience", std::nullopt},
    };
    for (const auto& [reason, text, code] : rows) {
        SCOPED_TRACE(reason);
        auto [listen_fd, port] = blocking_listener();
        std::thread receiver([listen_fd, reason] {
            TcpStream stream(::accept(listen_fd, nullptr, nullptr));
            stream.set_read_timeout(5s);
            lan::read_message(stream);
            lan::write_message(stream, lan::HelloAck{"p", "p", "v"});
            lan::read_message(stream, lan::kMaxSmallMessageLength);
            lan::write_message(stream, lan::Accept{"t"});
            char some[100];
            stream.read_exact(some, sizeof some);
            // Called after only 100 bytes of the data were read, so the sender is still writing
            // when the reason goes out. The deadline bounds how long the stopping side may spend
            // on this last answer.
            lan::stop_transfer(stream, "t", reason, lan::Clock::now() + lan::kLastAnswerTime);
            ::close(listen_fd);
        });
        // 16 MiB keep the sender writing while the peer stops. With a small text the write could
        // finish first, and the case of a failed write followed by a read would not be reached.
        lan::TransferResult result = lan::send_to_peer("127.0.0.1", port, "me", "me", "2.1.0",
                                                       "Big", std::string(16 << 20, 'x'));
        receiver.join();
        EXPECT_EQ(result.message, text);
        EXPECT_EQ(result.code, code);
        EXPECT_TRUE(result.transfer_id);
    }
}

// A peer that takes the connection and says nothing, and one that answers and then waits.
TEST(LanSender, APeerThatNeverAnswersEndsInATimeOut) {
    // Nobody accepts during the first attempt. The system completes the connection from the listen
    // queue all the same, so connecting succeeds and it is the wait for the HelloAck that runs
    // out.
    auto [listen_fd, port] = blocking_listener();
    // Short waits keep the test quick, and they have to end before the peer's one second of
    // silence further down; otherwise the second attempt would see a closed connection instead of
    // a time-out.
    const lan::SenderTimeouts quick{1000ms, 200ms, 300ms};
    auto silent = lan::send_to_peer("127.0.0.1", port, "me", "me", "2.1.0", "n", "{}", quick);
    // A read time-out on a socket is reported as EAGAIN on Linux, which gives this wording. The
    // raw string needs the x delimiter because the text itself contains a bracket followed by a
    // quote, which would end a plain one.
    EXPECT_EQ(
        to_json_compact(to_json(silent)),
        R"x({"success":false,"message":"HelloAck failed: Failed to read message length: Resource temporarily unavailable (os error 11)"})x");

    std::thread peer([listen_fd] {
        ::close(::accept(listen_fd, nullptr, nullptr));  // the silent attempt above
        TcpStream stream(::accept(listen_fd, nullptr, nullptr));
        lan::read_message(stream);
        lan::write_message(stream, lan::HelloAck{"p", "p", "v"});
        lan::read_message(stream);
        std::this_thread::sleep_for(1s);  // the user does not decide
        ::close(listen_fd);
    });
    auto undecided = lan::send_to_peer("127.0.0.1", port, "me", "me", "2.1.0", "n", "{}", quick);
    peer.join();
    // The same system error as above under another prefix, which tells a peer that never greeted
    // from a user who has not decided. Here an offer was made, so the result has a transfer id.
    EXPECT_EQ(undecided.message,
              "No response from peer: Failed to read message length: Resource temporarily "
              "unavailable (os error 11)");
    EXPECT_TRUE(undecided.transfer_id);
}

TEST(LanSender, APeerMaySendOnlySmallAnswers) {
    auto [listen_fd, port] = blocking_listener();
    std::thread peer([listen_fd] {
        TcpStream stream(::accept(listen_fd, nullptr, nullptr));
        lan::read_message(stream);
        // Big-endian 0x03200000 is 52428800, the number in the expected message. No body follows:
        // the length alone has to be enough for the refusal.
        const unsigned char huge[4] = {0x03, 0x20, 0x00, 0x00};  // 50 MiB announced
        stream.write_all(huge, 4);
        // Keeps the connection open for a while, so that the sender is seen to refuse the length
        // and not to stumble over a closed connection.
        std::this_thread::sleep_for(200ms);
        ::close(listen_fd);
    });
    auto result = lan::send_to_peer("127.0.0.1", port, "me", "me", "2.1.0", "n", "{}");
    peer.join();
    EXPECT_EQ(result.message, "HelloAck failed: Message too large: 52428800 bytes");
}

TEST(LanSender, ContentThatNoReceiverCouldReadIsRefusedBeforeConnecting) {
    // FileData carries base64, 4 characters for every 3 bytes, so these 40000000 bytes would
    // become 53333336 characters. The message names the size of the project itself, not the
    // encoded one.
    std::string huge(40'000'000, 'a');
    auto result = lan::send_to_peer("127.0.0.1", 9, "me", "me", "2.1.0", "n", huge);
    EXPECT_EQ(result.message, "Project too large for a LAN transfer: 40000000 bytes");
}

// The limits are set before Pair::SetUp starts sharing, so the receiver runs with them from its
// first connection. Tests that keep offers open have to be done with them within the three seconds
// of offer_lifetime.
struct Limited : Pair {
    void SetUp() override {
        receiver.transfer.limits.handshake_timeout = 2000ms;
        receiver.transfer.limits.offer_lifetime = 3000ms;
        receiver.transfer.limits.max_pending_offers = 2;
        receiver.transfer.limits.max_handshakes = 2;
        Pair::SetUp();
    }
};

TEST_F(Limited, TooManyOffersAreRefusedWithAReason) {
    RawSender first(listening_port(receiver), offer_for("o1", "{}"));
    RawSender second(listening_port(receiver), offer_for("o2", "{}"));
    // Both offers must be listed before the third sender connects. Until then they might still
    // count as greetings, and the third would be closed for that limit instead of getting a
    // Reject.
    offers(2);
    // The third sender is still greeted, as its constructor shows by returning; only its offer is
    // turned down, with a message that carries its own id.
    RawSender third(listening_port(receiver), offer_for("o3", "{}"));
    lan::ReadResult answer = lan::read_message(third.stream);
    ASSERT_TRUE(answer.message) << answer.error;
    EXPECT_EQ(lan::message_to_json(*answer.message),
              R"({"type":"reject","transfer_id":"o3","reason":"Too many pending offers"})");
    EXPECT_EQ(offers(2).size(), 2u);
    // An answered offer makes room.
    reject_transfer(receiver, "o1");
    RawSender fourth(listening_port(receiver), offer_for("o4", "{}"));
    // The list is sorted by id, so o2 comes first and o4 second. After the rejection it holds one
    // offer, and the wait for two ends when o4 arrives.
    EXPECT_EQ(offers(2)[1]["id"], "o4");
}

TEST_F(Limited, SilentAndOversizedGreetingsAreDroppedWithoutAnOffer) {
    // Two connections that say nothing take both greeting places: a third is closed at once.
    TcpStream silent1 = connect_local(listening_port(receiver));
    TcpStream silent2 = connect_local(listening_port(receiver));
    char byte;
    TcpStream third = connect_local(listening_port(receiver));
    EXPECT_EQ(third.read_exact(&byte, 1), "failed to fill whole buffer");
    // ... while the silent ones still wait, until their time is up.
    silent1.set_read_timeout(0ms);
    // With nothing to read, an open connection gives EAGAIN and a closed one the end-of-stream
    // text, so this error proves that the receiver still holds the connection.
    EXPECT_EQ(silent1.read_exact(&byte, 1), "Resource temporarily unavailable (os error 11)");
    // Longer than the handshake_timeout of two seconds, so the read ends because the receiver
    // closes and not because this side gives up.
    silent1.set_read_timeout(10s);
    EXPECT_EQ(silent1.read_exact(&byte, 1), "failed to fill whole buffer");

    // A greeting larger than a small frame is refused unread.
    TcpStream big = connect_local(listening_port(receiver));
    const unsigned char prefix[4] = {0, 1, 0, 1};  // 65537 bytes
    ASSERT_FALSE(big.write_all(prefix, 4));
    EXPECT_EQ(big.read_exact(&byte, 1), "failed to fill whole buffer");

    // An offer before the greeting gets no answer.
    TcpStream rude = connect_local(listening_port(receiver));
    ASSERT_FALSE(lan::write_message(rude, offer_for("r", "{}")));
    EXPECT_EQ(rude.read_exact(&byte, 1), "failed to fill whole buffer");

    EXPECT_TRUE(get_pending_transfers(receiver)["offers"].empty());
    // An ordinary sender gets through again, so the dropped connections have given their greeting
    // places back.
    RawSender fine(listening_port(receiver), offer_for("fine", "{}"));
    EXPECT_EQ(offers()[0]["id"], "fine");
}

TEST_F(Limited, AnOfferNobodyAnswersExpiresAndItsConnectionCloses) {
    RawSender raw(listening_port(receiver), offer_for("old", "{}"));
    EXPECT_EQ(offers().size(), 1u);
    // Longer than the offer_lifetime of three seconds. The read then ends with the receiver's
    // close: the sender gets no Reject message, just the end of the stream.
    raw.stream.set_read_timeout(5s);
    lan::ReadResult answer = lan::read_message(raw.stream);
    EXPECT_EQ(answer.error, "Failed to read message length: failed to fill whole buffer");
    EXPECT_TRUE(get_pending_transfers(receiver)["offers"].empty());
    // An expired offer is forgotten, hence "not found"; an accepted one is still known and answers
    // that it is not pending.
    EXPECT_EQ(to_json_compact(accept_transfer(receiver, "old")),
              R"({"success":false,"error":"Transfer not found"})");
}

TEST_F(Pair, WhatAPeerSentIsLoggedWithoutControlCharacters) {
    testing::internal::CaptureStderr();
    {
        TcpStream rude = connect_local(listening_port(receiver));
        const std::string body = R"({"type":"\u001b[2Jevil\nforged"})";
        // The body is 32 bytes long, so the last byte of the prefix can hold the whole length.
        const auto n = static_cast<unsigned char>(body.size());
        const unsigned char prefix[4] = {0, 0, 0, n};
        ASSERT_FALSE(rude.write_all(prefix, 4));
        ASSERT_FALSE(rude.write_all(body.data(), body.size()));
        char byte;
        EXPECT_EQ(rude.read_exact(&byte, 1), "failed to fill whole buffer");
    }
    // The line is written before the connection closes.
    const std::string log = testing::internal::GetCapturedStderr();
    // Each control character has become a question mark. Unreplaced, the line break would let a
    // peer start a log line of its own and the escape would reach the terminal.
    EXPECT_NE(log.find("LAN transfer connection error: Failed to parse message: unknown variant "
                       "`?[2Jevil?forged`"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find('\x1b'), std::string::npos);
}

TEST_F(Pair, ARepeatedTransferIdReplacesTheWaitingOffer) {
    RawSender first(listening_port(receiver), offer_for("same", "{}"));
    offers();
    RawSender second(listening_port(receiver),
                     {"same", "second.tovali", 2, "project", lan::compute_sha256("{}")});
    char byte;
    first.stream.set_read_timeout(3s);
    // The list holds one offer before and after the replacement, so waiting for a count of one
    // could return the old entry. The closing of the first connection is the sign to wait for.
    EXPECT_EQ(first.stream.read_exact(&byte, 1),
              "failed to fill whole buffer");  // replaced, closed
    Json list = offers();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["fileName"], "second.tovali");
}

TEST_F(Pair, OffersAreListedByIdInByteOrder) {
    // One after the other: a host has at most two connections in their greeting at once.
    RawSender b(listening_port(receiver), offer_for("b", "{}"));
    offers(1);
    RawSender a(listening_port(receiver), offer_for("a", "{}"));
    offers(2);
    RawSender ab(listening_port(receiver), offer_for("ab", "{}"));
    // The offers arrived as b, a, ab, so neither the order of arrival nor its reverse gives the
    // expected a, ab, b. The shorter id comes before the one it begins.
    Json list = offers(3);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["id"], "a");
    EXPECT_EQ(list[1]["id"], "ab");
    EXPECT_EQ(list[2]["id"], "b");
}

TEST_F(Pair, StoppingClosesWaitingConnectionsAndDropsTheOffers) {
    auto sent = send();
    // Without this wait the receiver could stop before the offer has arrived, and the send would
    // fail for another reason.
    offers();
    EXPECT_TRUE(stop_lan_sharing(receiver).success);
    lan::TransferResult result = sent.get();
    EXPECT_EQ(result.message, "The receiver stopped the transfer: it switched LAN sharing off");
    EXPECT_EQ(result.code, "sharing_stopped");
    EXPECT_TRUE(get_pending_transfers(receiver)["offers"].empty());
    EXPECT_TRUE(get_lan_peers(receiver)["peers"].empty());
}

// A sender that has gone cannot acknowledge the answer: stopping does not wait for it.
TEST_F(Pair, StoppingIsQuickWhenAWaitingSenderHasGone) {
    {
        // The connection closes at the end of this block, after the offer was listed, so the
        // receiver is left with a waiting offer whose sender is gone.
        RawSender gone(listening_port(receiver), offer_for("gone", "{}"));
        offers();
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(stop_lan_sharing(receiver).success);
    // Waiting for the lost sender would take up to kLastAnswerTime. Half of it tells the two cases
    // apart and still leaves room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, lan::kLastAnswerTime / 2);
}

}  // namespace
}  // namespace tovali::commands
