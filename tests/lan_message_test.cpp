/*
 * Checks how transfer messages travel: a four-byte length, highest byte first, followed by a JSON
 * body with a "type" key. Most tests join two streams locally, write at one end and read at the
 * other, comparing exact text because the peer depends on it. Some build their frames by hand, so
 * that reading is tested apart from writing and can be given broken input. Others cover time-outs,
 * deadlines and a closed peer. The digest and base64 tests at the end work on strings alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "base64.h"
#include "lan_fixtures.h"
#include "modules/lan_transfer/transfer_message.h"

namespace tovali::modules::lan_transfer {
namespace {

using lan_test::stream_pair;
using namespace std::chrono_literals;

// Writes a raw frame: the length as given, then the body bytes.
void write_frame(TcpStream& stream, std::uint32_t length, std::string_view body) {
    // The length is independent of the body, so a test can announce more than it sends. For
    // 52428801 the four bytes are 03 20 00 01.
    const unsigned char prefix[4] = {
        static_cast<unsigned char>(length >> 24), static_cast<unsigned char>(length >> 16),
        static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length)};
    // The stream calls return an error when they fail and nothing when they succeed, hence
    // ASSERT_FALSE for a good write.
    ASSERT_FALSE(stream.write_all(prefix, 4));
    if (!body.empty()) {
        ASSERT_FALSE(stream.write_all(body.data(), body.size()));
    }
}

// Writes the raw bytes, closes that end and returns the reader's error. Closing makes a short
// frame end at once instead of leaving the reader waiting. No one reads during the write, so `raw`
// has to fit in the socket's buffer.
std::string read_failure(std::string_view raw, std::uint32_t limit = kMaxMessageLength) {
    auto [a, b] = stream_pair();
    EXPECT_FALSE(a.write_all(raw.data(), raw.size()));
    a.close();
    ReadResult result = read_message(b, limit);
    return result.message ? "no failure" : result.error;
}

// Puts the true length in front of the body. A body of 35 bytes gets the prefix 00 00 00 23.
std::string frame(std::string_view body) {
    std::string out(4, '\0');
    const auto n = static_cast<std::uint32_t>(body.size());
    out[0] = static_cast<char>(n >> 24);
    out[1] = static_cast<char>(n >> 16);
    out[2] = static_cast<char>(n >> 8);
    out[3] = static_cast<char>(n);
    return out + std::string(body);
}

TEST(LanMessages, EveryMessageCrossesAStreamBothWays) {
    // The file size in the offer is the largest 64-bit unsigned value. It has to survive as an
    // integer, because a double would round it.
    const std::vector<std::pair<TransferMessage, std::string>> rows = {
        {Hello{"id-1", "studio", "2.1.0"},
         R"({"type":"hello","peer_id":"id-1","peer_name":"studio","version":"2.1.0"})"},
        {HelloAck{"id-2", "スタジオ", "2.1.0"},
         R"({"type":"hello_ack","peer_id":"id-2","peer_name":"スタジオ","version":"2.1.0"})"},
        {FileOffer{"t", "a \"b\".tovali", 18446744073709551615u, "project", "ab"},
         R"({"type":"file_offer","transfer_id":"t","file_name":"a \"b\".tovali","file_size":18446744073709551615,"file_type":"project","sha256":"ab"})"},
        {Accept{"t"}, R"({"type":"accept","transfer_id":"t"})"},
        // No reason is written as null.
        {Reject{"t", std::nullopt}, R"({"type":"reject","transfer_id":"t","reason":null})"},
        {Reject{"t", "User rejected"},
         R"({"type":"reject","transfer_id":"t","reason":"User rejected"})"},
        {FileData{"t", "QUJD"}, R"({"type":"file_data","transfer_id":"t","data":"QUJD"})"},
        {Complete{"t", true}, R"({"type":"complete","transfer_id":"t","success":true})"},
        {Complete{"t", false}, R"({"type":"complete","transfer_id":"t","success":false})"},
    };
    auto [a, b] = stream_pair();
    for (const auto& [message, json] : rows) {
        EXPECT_EQ(message_to_json(message), json);
        // Runs each message through both directions of the same pair. One thread can write and
        // then read because these frames are small enough to wait in the socket's buffer.
        for (auto [from, to] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
            ASSERT_FALSE(write_message(*from, message));
            ReadResult read = read_message(*to);
            ASSERT_TRUE(read.message) << read.error;
            EXPECT_EQ(message_to_json(*read.message), json);
        }
    }
}

// The data message written piece by piece is byte for byte the message written whole.
TEST(LanMessages, DataWrittenInPiecesIsTheSameFrame) {
    // The sizes lie around 786432, a multiple of three that encodes to exactly 1048576 characters
    // without padding. One byte less or more brings padding, and the last size adds five bytes to
    // two such blocks. Padding may appear only at the very end, so encoding in pieces must not cut
    // a group of three.
    for (std::size_t size : {0u, 1u, 2u, 3u, 786431u, 786432u, 786433u, 2u * 786432u + 5u}) {
        std::string content(size, '\0');
        for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i * 7 + i / 3);
        auto [a, b] = stream_pair();
        std::string whole, pieces;
        // The larger frames exceed what a socket buffer holds, so the writer has its own thread
        // while this one reads.
        std::thread writer([&, &a = a] {
            EXPECT_FALSE(write_message(a, FileData{"t\u00e9", base64_encode(content)}));
            EXPECT_FALSE(write_file_data(a, "t\u00e9", content));
        });
        // Both frames come over one stream in the order they were written, the whole one first.
        // Each is read by its own length, so a wrong length in the first would also upset the
        // second.
        for (std::string* frame : {&whole, &pieces}) {
            unsigned char prefix[4];
            ASSERT_FALSE(b.read_exact(prefix, 4));
            // The first byte is widened before the shift, since a value of 128 or more moved up by
            // 24 bits would not fit in an int.
            const std::size_t n =
                (std::size_t{prefix[0]} << 24) | (prefix[1] << 16) | (prefix[2] << 8) | prefix[3];
            frame->assign(reinterpret_cast<char*>(prefix), 4);
            frame->resize(4 + n);
            ASSERT_FALSE(b.read_exact(frame->data() + 4, n));
        }
        writer.join();
        EXPECT_EQ(whole, pieces) << size;
    }
}

TEST(LanMessages, TheLengthCountsBytesNotCharacters) {
    auto [a, b] = stream_pair();
    ASSERT_FALSE(write_message(a, Hello{"i", "日本", "v"}));
    unsigned char prefix[4];
    ASSERT_FALSE(b.read_exact(prefix, 4));
    // The two Japanese characters take six bytes in UTF-8, so this body has 61 characters but 65
    // bytes, and 65 is the length expected.
    const std::string body = R"({"type":"hello","peer_id":"i","peer_name":"日本","version":"v"})";
    // The two low bytes are enough for a body this short.
    EXPECT_EQ((prefix[2] << 8) | prefix[3], static_cast<int>(body.size()));
    std::string got(body.size(), '\0');
    ASSERT_FALSE(b.read_exact(got.data(), got.size()));
    EXPECT_EQ(got, body);
}

TEST(LanMessages, ReadingAcceptsWhatAnyWriterMaySend) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        // "type" anywhere, unknown keys skipped (also another variant's), blanks around.
        {R"( {"peer_id":"i","peer_name":"n","version":"v","port":5,"type":"hello"} )",
         R"({"type":"hello","peer_id":"i","peer_name":"n","version":"v"})"},
        {R"({"type":"accept","transfer_id":"t","success":true})",
         R"({"type":"accept","transfer_id":"t"})"},
        // An absent reason and a null one are both no reason.
        {R"({"type":"reject","transfer_id":"t"})",
         R"({"type":"reject","transfer_id":"t","reason":null})"},
        {R"({"type":"reject","transfer_id":"t","reason":null})",
         R"({"type":"reject","transfer_id":"t","reason":null})"},
    };
    for (const auto& [body, written] : rows) {
        std::string error;
        auto message = message_from_json(body, &error);
        ASSERT_TRUE(message) << body << ": " << error;
        // Writing the message out again shows what was kept: unknown keys are gone, "type" stands
        // first and a missing reason has become null.
        EXPECT_EQ(message_to_json(*message), written);
    }
}

TEST(LanMessages, ReadingFailuresNameTheFault) {
    // Columns count the bytes read when the fault is noticed. A missing field shows only at the
    // closing brace, column 15 for {"peer_id":"i"}. A duplicate key is noticed at its own end: 17
    // bytes come before the second "type" and its 6 bytes make 23. Trailing text after the 35-byte
    // message is reported at column 36.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"", "Failed to parse message: EOF while parsing a value at line 1 column 0"},
        {"nope", "Failed to parse message: expected ident at line 1 column 2"},
        {R"("hello")",
         "Failed to parse message: invalid type: string \"hello\", expected internally tagged "
         "enum TransferMessage at line 1 column 7"},
        {R"(["hello","i","n","v"])",
         "Failed to parse message: invalid type: sequence, expected internally tagged enum "
         "TransferMessage at line 1 column 0"},
        {R"({"peer_id":"i"})", "Failed to parse message: missing field `type` at line 1 column 15"},
        {R"({"type":"Hello"})",
         "Failed to parse message: unknown variant `Hello`, expected one of `hello`, `hello_ack`, "
         "`file_offer`, `accept`, `reject`, `file_data`, `complete` at line 1 column 15"},
        {R"({"type":"accept","type":"accept","transfer_id":"t"})",
         "Failed to parse message: duplicate field `type` at line 1 column 23"},
        {R"({"type":"accept","transfer_id":"t","transfer_id":"u"})",
         "Failed to parse message: duplicate field `transfer_id` at line 1 column 48"},
        {R"({"type":"hello","peer_id":"i","version":"v"})",
         "Failed to parse message: missing field `peer_name` at line 1 column 44"},
        {R"({"type":"file_offer","transfer_id":"t","file_name":"f","file_size":-1,"file_type":"p","sha256":"s"})",
         "Failed to parse message: invalid value: integer `-1`, expected u64 at line 1 column 69"},
        {R"({"type":"file_offer","transfer_id":"t","file_name":"f","file_size":1.5,"file_type":"p","sha256":"s"})",
         "Failed to parse message: invalid type: floating point `1.5`, expected u64 at line 1 "
         "column 70"},
        {R"({"type":"file_offer","transfer_id":"t","file_name":"f","file_size":"1","file_type":"p","sha256":"s"})",
         "Failed to parse message: invalid type: string \"1\", expected u64 at line 1 column 70"},
        {R"({"type":"complete","transfer_id":"t","success":1})",
         "Failed to parse message: invalid type: integer `1`, expected a boolean at line 1 column "
         "48"},
        {R"({"type":"accept","transfer_id":"t"}{"type":"accept","transfer_id":"t"})",
         "Failed to parse message: trailing characters at line 1 column 36"},
    };
    // `frame` gives the right length, so the fault lies in the JSON alone.
    for (const auto& [body, text] : rows) EXPECT_EQ(read_failure(frame(body)), text) << body;
}

TEST(LanMessages, BrokenAndOversizedFrames) {
    // The stream ends inside the length, and inside the body.
    EXPECT_EQ(read_failure(std::string("\0\0", 2)),
              "Failed to read message length: failed to fill whole buffer");
    // Ten bytes are the four of the prefix and six of the 35 in the body, so the length reads well
    // and the body ends early.
    EXPECT_EQ(read_failure(frame(R"({"type":"accept","transfer_id":"t"})").substr(0, 10)),
              "Failed to read message body: failed to fill whole buffer");
    // One byte above the limit is refused before any body byte is read.
    {
        auto [a, b] = stream_pair();
        // Only two bytes follow the huge length and the stream stays open, so the reader has to
        // refuse on the prefix alone; waiting for the body would hang.
        write_frame(a, kMaxMessageLength + 1, "{}");
        ReadResult result = read_message(b);
        EXPECT_EQ(result.error, "Message too large: 52428801 bytes");
        char rest[2];
        ASSERT_FALSE(b.read_exact(rest, 2));  // the body is still there, unread
        EXPECT_EQ(std::string(rest, 2), "{}");
    }
    // Before an offer is accepted only small frames pass.
    EXPECT_EQ(
        read_failure(frame(std::string(kMaxSmallMessageLength + 1, ' ')), kMaxSmallMessageLength),
        "Message too large: 65537 bytes");
}

TEST(LanMessages, AFrameOfExactlyTheLimitIsRead) {
    const std::string head = R"({"type":"file_data","transfer_id":"t","data":")";
    // The filler makes up the limit after the head and the two closing characters, the quote and
    // the brace. The length check must therefore accept a body equal to the limit and refuse only
    // what is above it.
    std::string body = head + std::string(kMaxMessageLength - head.size() - 2, 'A') + "\"}";
    ASSERT_EQ(body.size(), kMaxMessageLength);
    auto [a, b] = stream_pair();
    std::thread writer(
        [&, &a = a] { write_frame(a, static_cast<std::uint32_t>(body.size()), body); });
    ReadResult result = read_message(b);
    // Joined before the fatal check, because returning with a thread still joinable would end the
    // process.
    writer.join();
    ASSERT_TRUE(result.message) << result.error;
    EXPECT_EQ(std::get<FileData>(*result.message).data.size(), kMaxMessageLength - head.size() - 2);
}

TEST(LanMessages, AReadWaitsNoLongerThanItsTimeOut) {
    // `a` stays open and silent, so the reader sees neither data nor an end of stream and only the
    // time-out can finish the read.
    auto [a, b] = stream_pair();
    b.set_read_timeout(100ms);
    auto start = std::chrono::steady_clock::now();
    ReadResult result = read_message(b);
    EXPECT_EQ(result.error,
              "Failed to read message length: Resource temporarily unavailable (os error 11)");
    // The bound is far above the 100 ms set, so a busy machine does not fail the test.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

// A read that runs out of time ends only once its deadline has passed, also where the time
// left is a fraction of a millisecond.
TEST(LanMessages, AReadEndsByItsDeadlineOnlyOnceItHasPassed) {
    // None of these is a whole number of milliseconds. Cutting 1500 µs down to 1 ms would end the
    // wait early, and 300 µs would become no wait at all, so the time left has to be rounded up or
    // checked again.
    for (auto left : {300us, 1500us, 2700us, 10us}) {
        for (int round = 0; round < 5; ++round) {
            auto [a, b] = stream_pair();
            // The deadline is a fixed point in time, taken before the read, so the clock read
            // afterwards can be compared with it directly.
            const Clock::time_point deadline = Clock::now() + left;
            b.set_deadline(deadline);
            ReadResult result = read_message(b);
            EXPECT_FALSE(result.message);
            EXPECT_GE(Clock::now(), deadline) << left.count() << " µs";
        }
    }
}

// By default, writing to a closed socket raises SIGPIPE, which ends the process. The write has to
// suppress the signal and return the error, and the length is the first thing written, so the text
// names it.
TEST(LanMessages, AWriteToAClosedPeerFailsWithoutEndingTheProcess) {
    auto [a, b] = stream_pair();
    b.close();
    auto error = write_message(a, Hello{"i", "n", "v"});
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, "Failed to write message length: Broken pipe (os error 32)");
}

TEST(LanDigest, Sha256InLowerCaseHex) {
    EXPECT_EQ(compute_sha256(""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(compute_sha256("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_TRUE(verify_sha256("abc", compute_sha256("abc")));
    // The digest is compared as exact text: the right value in upper case or with a space after it
    // does not match.
    EXPECT_FALSE(
        verify_sha256("abc", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
    EXPECT_FALSE(verify_sha256("abc", compute_sha256("abc") + " "));
}

TEST(Base64, RoundTripsAndStrictDecoding) {
    // Lengths zero to six cover every remainder modulo three twice, and so each amount of padding.
    for (std::string bytes : {"", "f", "fo", "foo", "foob", "fooba", "foobar", "\xff\x00\xfe"}) {
        std::string error;
        auto back = base64_decode(base64_encode(bytes), &error);
        ASSERT_TRUE(back) << error;
        EXPECT_EQ(*back, bytes);
    }
    EXPECT_EQ(base64_encode("foobar"), "Zm9vYmFy");
    EXPECT_EQ(base64_encode("fo"), "Zm8=");
    // Symbols are named by character code and offset: 32 is a space, 61 the equals sign, 45 the
    // hyphen of the URL alphabet. The last two rows fail on bits the padding leaves unused. In
    // "Zm9=" the 9 stands for 61, binary 111101, whose low two bits should be zero; in "Zh==" the
    // h stands for 33, binary 100001, whose low four should be.
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"Zm9", "Invalid input length: 3"},
        {"Zm9v\n", "Invalid input length: 5"},
        {"Zm 9", "Invalid symbol 32, offset 2."},
        {"Z=9v", "Invalid symbol 61, offset 1."},
        {"Zm9=Zm9v", "Invalid symbol 61, offset 3."},
        {"Zm9-", "Invalid symbol 45, offset 3."},
        {"Zm9=", "Invalid last symbol 57, offset 2."},  // spare bits set
        {"Zh==", "Invalid last symbol 104, offset 1."},
    };
    for (const auto& [text, message] : bad) {
        std::string error;
        EXPECT_FALSE(base64_decode(text, &error)) << text;
        EXPECT_EQ(error, message) << text;
    }
}

}  // namespace
}  // namespace tovali::modules::lan_transfer
