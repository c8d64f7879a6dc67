// The pieces of the QR payload chain: segment planning, base64, raw DEFLATE and the
// payload record's JSON forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <random>

#include "base64.h"
#include "modules/qr_share/deflate.h"
#include "modules/qr_share/qr_segments.h"
#include "modules/qr_share/qr_share.h"
#include "modules/qr_share/qr_symbol.h"
#include "qr_fixtures.h"

namespace tovali::modules::qr_share {
namespace {

using testing_support::raw_deflate;
using testing_support::raw_inflate;

// ---- Segments ---------------------------------------------------------------------------

int count_bits(SegmentMode mode, int version) {
    // The width of the count field depends on which of three version ranges the symbol is in: 1 to
    // 9, 10 to 26, or 27 and up. A plan made for one range can therefore stop being the shortest
    // in another.
    int size_class = version <= 9 ? 0 : version <= 26 ? 1 : 2;
    if (mode == SegmentMode::numeric) return std::array{10, 12, 14}[size_class];
    if (mode == SegmentMode::alphanumeric) return std::array{9, 11, 13}[size_class];
    return std::array{8, 16, 16}[size_class];
}

// Prices one segment as a 4-bit mode indicator, the count field for the version, and the packed
// characters. "HELLO WORLD" at version 1 costs 4 + 9 + (11 * 5 + 6) = 74 bits.
std::size_t segment_bits(SegmentMode mode, std::size_t n, int version) {
    // Digits go three to 10 bits, and one or two left over take 4 or 7. Alphanumeric characters go
    // in pairs of 11 bits, with 6 for an odd one. Eight digits cost 10 * 2 + 7 = 27 bits of data.
    std::size_t data = mode == SegmentMode::numeric ? 10 * (n / 3) + std::array{0, 4, 7}[n % 3]
                       : mode == SegmentMode::alphanumeric ? 11 * (n / 2) + 6 * (n % 2)
                                                           : 8 * n;
    return 4 + count_bits(mode, version) + data;
}

bool fits(SegmentMode mode, char c) {
    // The 45 characters of the alphanumeric mode. Lower-case letters and '=' are not among them,
    // so those force byte mode.
    const std::string alnum = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";
    if (mode == SegmentMode::numeric) return c >= '0' && c <= '9';
    if (mode == SegmentMode::alphanumeric) return alnum.find(c) != std::string::npos;
    return true;
}

// Fewest bits over every way of cutting `text` into segments, computed segment by segment
// (a different method from the planner's character-by-character search).
std::size_t fewest_bits(const std::string& text, int version) {
    // best[i] is the cheapest cost of the text from position i to its end. It is filled from the
    // back, so each step needs only entries that are already final.
    const std::size_t n = text.size();
    std::vector<std::size_t> best(n + 1, std::numeric_limits<std::size_t>::max());
    // Nothing is left to encode after the last character, so the end costs zero. An empty text
    // returns this value too.
    best[n] = 0;
    // The test comes before the decrement, so the body runs for n - 1 down to 0 and the unsigned
    // index is never used after it wraps.
    for (std::size_t i = n; i-- > 0;) {
        for (SegmentMode mode :
             {SegmentMode::numeric, SegmentMode::alphanumeric, SegmentMode::byte}) {
            // Grows the first segment one character at a time and stops at the first one the mode
            // cannot hold, since any longer segment would contain it as well.
            for (std::size_t j = i + 1; j <= n && fits(mode, text[j - 1]); ++j) {
                // best[j] is never still the starting maximum here, because byte mode takes every
                // character and so gives each later position a finite cost. Otherwise the addition
                // would wrap round to a small number and win.
                best[i] = std::min(best[i], segment_bits(mode, j - i, version) + best[j]);
            }
        }
    }
    return best[0];
}

TEST(QrSegments, PlanHasTheFewestBitsAndCoversTheText) {
    // Mixes characters of all three modes: digits, then A, Z, + and / for alphanumeric, and =, a
    // and b that only byte mode holds. Random texts thus switch modes often.
    const std::string alphabet = "0123456789AZ+/=ab";
    // The fixed seed makes each run produce the same texts, so a failure can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const std::size_t length = 1 + random() % 24;
        for (std::size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
        // One version from each count-field range, at the lowest version of that range.
        for (int version : {1, 10, 27}) {
            SymbolPlan plan = plan_segments(text, version);
            // Compares the cost and not the segments, because two different cuts can cost the
            // same. The checks below then establish that the plan is a valid cut of that cost.
            ASSERT_EQ(plan.bits, fewest_bits(text, version)) << text << " at version " << version;
            // The segments follow each other, hold only characters of their mode, and their
            // own bit counts add up to the plan's.
            std::size_t at = 0, bits = 0;
            for (const Segment& segment : plan.segments) {
                // Each segment must start where the one before it ended, which rules out gaps and
                // overlaps. The check of `at` after the loop rules out a missing tail.
                ASSERT_EQ(segment.begin, at) << text;
                for (std::size_t i = 0; i < segment.length; ++i) {
                    ASSERT_TRUE(fits(segment.mode, text[at + i])) << text;
                }
                bits += segment_bits(segment.mode, segment.length, version);
                at += segment.length;
            }
            EXPECT_EQ(at, text.size());
            EXPECT_EQ(bits, plan.bits) << text;
        }
    }
}

TEST(QrSegments, ModesOfTypicalTexts) {
    struct Row {
        std::string text;
        std::vector<SegmentMode> modes;  // at version 1
    };
    using M = SegmentMode;
    // The expected modes follow from the bit counts at version 1. "abc12def" is 76 bits as one
    // byte segment and 36 + 21 + 36 = 93 when cut. Thirteen digits between two pairs of letters
    // give 28 + 58 + 28 = 114 against 148 uncut. After 26 capitals, four digits stay alphanumeric
    // (178 against 156 + 28 = 184), while ten get their own segment (156 + 48 = 204 against 211).
    const std::vector<Row> rows = {
        {"01234567", {M::numeric}},
        {"HELLO WORLD", {M::alphanumeric}},
        {"hello", {M::byte}},
        // A short run of another mode costs more in headers than it saves.
        {"abc12def", {M::byte}},
        // A long digit run inside letters pays for its own segment.
        {"ab1234567890123cd", {M::byte, M::numeric, M::byte}},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123abc", {M::alphanumeric, M::byte}},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abc", {M::alphanumeric, M::numeric, M::byte}},
    };
    for (const Row& row : rows) {
        std::vector<SegmentMode> modes;
        for (const Segment& segment : plan_segments(row.text, 1).segments)
            modes.push_back(segment.mode);
        EXPECT_EQ(modes, row.modes) << row.text;
    }
}

// The capacity table agrees with the encoder library's: the longest byte text that fits a
// version is encoded at that version, one byte more needs the next.
TEST(QrSegments, SmallestVersionAgreesWithTheEncoder) {
    for (int version = 1; version <= 40; ++version) {
        const int header = 4 + count_bits(SegmentMode::byte, version);
        // Takes the header off the capacity and rounds down to whole bytes. Version 40 has 2334 *
        // 8 = 18672 bits, less 4 + 16 for the header, which leaves room for 2331 bytes.
        const std::size_t longest =
            static_cast<std::size_t>(data_codewords_m(version) * 8 - header) / 8;
        std::string error;
        // The letter is lower case so that the whole text must be one byte segment, which is what
        // the header above was computed for.
        auto symbol = encode_symbol(std::string(longest, 'x'), &error);
        ASSERT_TRUE(symbol) << error;
        EXPECT_EQ(symbol->version, version);
        EXPECT_EQ(symbol->width, 17 + 4 * version);
        auto bigger = encode_symbol(std::string(longest + 1, 'x'), &error);
        // Version 40 is the largest QR symbol, so there one byte more has to fail instead of
        // moving up a version.
        if (version < 40) {
            ASSERT_TRUE(bigger);
            EXPECT_EQ(bigger->version, version + 1);
        } else {
            EXPECT_FALSE(bigger);
            EXPECT_EQ(error, "data too long");
        }
    }
    EXPECT_EQ(data_codewords_m(40), 2334);
}

// ---- Base64 -----------------------------------------------------------------------------

TEST(Base64, EncodesTheStandardVectors) {
    // The rows cover two, one and no padding characters. The last one reaches the final two
    // symbols of the alphabet: fb ff splits into the six-bit groups 62, 63 and 60, which are '+',
    // '/' and '8'.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xfb\xff", 2), "+/8="},
    };
    for (const auto& [bytes, text] : rows) {
        EXPECT_EQ(base64_encode(bytes), text);
        std::string error;
        EXPECT_EQ(base64_decode(text, &error).value_or("<failed>"), bytes) << error;
    }
    std::string big(5000, '\0');
    // Multiplying by an odd number runs through all 256 byte values, zero included, before
    // repeating. The length of 5000 is two more than a multiple of three, so the padding is
    // exercised as well.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    std::string error;
    EXPECT_EQ(base64_decode(base64_encode(big), &error), big);
}

TEST(Base64, RefusesAnythingButTheCanonicalForm) {
    // The length is judged before the symbols: "Zm9v Yg==" holds a blank but is reported for its 9
    // characters. Symbols are given as decimal character codes with offsets from zero. In "Zh=="
    // the 'h' stands for 33, binary 100001, whose low four bits belong to no byte and must be
    // zero; the canonical letter is 'g', 32.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"Zm9", "Invalid input length: 3"},  // padding left out
        {"Zm9v Yg==", "Invalid input length: 9"},
        {"Zm 9", "Invalid symbol 32, offset 2."},       // a blank inside
        {"Zm9v\nYg=", "Invalid symbol 10, offset 4."},  // a line break
        {"Zm-_", "Invalid symbol 45, offset 2."},       // the URL-safe alphabet
        {"Z=9v", "Invalid symbol 61, offset 1."},       // a pad before the end
        {"Zm9=Zm9v", "Invalid symbol 61, offset 3."},
        {"====", "Invalid symbol 61, offset 0."},
        {"Zh==", "Invalid last symbol 104, offset 1."},  // non-zero left-over bits
        {"Zm9=", "Invalid last symbol 57, offset 2."},
        {"hello world!", "Invalid symbol 32, offset 5."},
    };
    for (const auto& [text, reason] : rows) {
        // A new string for each row, so that a reason left by the row before cannot pass for this
        // one's.
        std::string error;
        EXPECT_FALSE(base64_decode(text, &error)) << text;
        EXPECT_EQ(error, reason) << text;
    }
}

// ---- Raw DEFLATE ------------------------------------------------------------------------

TEST(Deflate, CompressesToARawStreamAtTheStrongestLevel) {
    const std::string text = R"({"v":2,"name":"Plan","ws":"{\"blocks\":{}}","locale":"ja"})";
    std::string error;
    auto compressed = compress_data(text, &error);
    ASSERT_TRUE(compressed) << error;
    // No zlib header (0x78 ...): the bytes are exactly zlib's raw stream at level 9.
    EXPECT_EQ(*compressed, raw_deflate(text));
    // Read back by the fixture's inflater as well as the module's own, so a mistake shared by the
    // module's two directions would still show.
    EXPECT_EQ(raw_inflate(*compressed), text);
    EXPECT_EQ(inflate_data(*compressed, 1000, &error), text);
    // Empty input still yields a complete DEFLATE stream, unlike the empty stream that inflating
    // refuses in the next test.
    EXPECT_EQ(compress_data("", &error), raw_deflate(""));
}

TEST(Deflate, InflatingRefusesBrokenStreamsAndTooMuchOutput) {
    std::string error;
    const std::string stream = raw_deflate(std::string(100000, 'a'));
    // The limit is inclusive: output of exactly 100000 bytes passes, and a limit one byte lower
    // fails.
    EXPECT_EQ(inflate_data(stream, 100000, &error).value_or("").size(), 100000u);

    EXPECT_FALSE(inflate_data(stream, 99999, &error));
    EXPECT_EQ(error, "the inflated data is larger than 99999 bytes");
    EXPECT_FALSE(inflate_data(stream.substr(0, stream.size() / 2), 100000, &error));
    EXPECT_EQ(error, "unexpected end of the compressed stream");
    // DEFLATE reads bits from the low end of the byte, so ff announces a final block of type 3,
    // which the format reserves.
    EXPECT_FALSE(inflate_data(std::string("\xff\xff\xff\xff", 4), 100, &error));
    EXPECT_EQ(error, "invalid block type");
    EXPECT_FALSE(inflate_data("", 100, &error));
    // A zlib stream (with its header) is not a raw one.
    std::string zlib_stream(64, '\0');
    uLongf length = zlib_stream.size();
    // `length` goes in as the size of the buffer and comes out as the size of the stream, which is
    // why only that much of the buffer is handed on below.
    compress2(reinterpret_cast<Bytef*>(zlib_stream.data()), &length,
              reinterpret_cast<const Bytef*>("hello"), 5, 9);
    EXPECT_FALSE(inflate_data(zlib_stream.substr(0, length), 100, &error));
}

// ---- The payload record -----------------------------------------------------------------

TEST(QrPromptData, WritesCompactJsonInKeyOrder) {
    // Version 2 is the record's default, as the first expected text shows without `v` being set.
    QrPromptData data;
    data.name = "Plan \"A\"";
    data.ws = R"({"blocks":{"languageVersion":0}})";
    data.locale = "fr";
    EXPECT_EQ(
        to_json_compact(to_json(data)),
        R"({"v":2,"name":"Plan \"A\"","ws":"{\"blocks\":{\"languageVersion\":0}}","locale":"fr"})");
    data.v = 1;
    // An absent optional field drops its key altogether instead of writing null. `dsl` then
    // appears between name and locale.
    data.ws.reset();
    data.dsl = "_N:x";
    data.name = "日本";
    EXPECT_EQ(to_json_compact(to_json(data)),
              R"({"v":1,"name":"日本","dsl":"_N:x","locale":"fr"})");
}

TEST(QrPromptData, ReadsTheRecordByItsRules) {
    struct Row {
        std::string text;
        std::string expected;  // the record written back, or "error: {message}"
    };
    // The positional form runs v, name, dsl, ws, locale. Columns count from 1 and mark where
    // reading stopped: a missing field is reported at the closing brace, a duplicate at the end of
    // its second key, before the value, and a wrong number at its last digit. When several
    // required fields are missing, only the first is named.
    const std::vector<Row> rows = {
        {R"({"v":2,"name":"n","ws":"{}","locale":"ja"})",
         R"({"v":2,"name":"n","ws":"{}","locale":"ja"})"},
        // Any key order; unknown keys skipped; null optional fields are absent.
        {R"( {"locale":"en","extra":[1,{"a":2}],"ws":null,"dsl":"_N:x","name":"n","v":1} )",
         R"({"v":1,"name":"n","dsl":"_N:x","locale":"en"})"},
        {R"({"v":0,"name":"","locale":""})", R"({"v":0,"name":"","locale":""})"},
        {R"({"v":255,"name":"n","locale":"xx-YY"})", R"({"v":255,"name":"n","locale":"xx-YY"})"},
        // The positional form, in key order.
        {R"([2,"n",null,"{}","ja"])", R"({"v":2,"name":"n","ws":"{}","locale":"ja"})"},
        // Required keys, named in the order v, name, locale.
        {R"({"name":"n","locale":"ja"})", "error: missing field `v` at line 1 column 26"},
        {R"({"locale":"ja"})", "error: missing field `v` at line 1 column 15"},
        {R"({"v":2,"ws":"{}"})", "error: missing field `name` at line 1 column 17"},
        {R"({"v":2,"name":"n","ws":"{}"})", "error: missing field `locale` at line 1 column 28"},
        {R"({"v":2,"name":"n","name":"m","locale":"ja"})",
         "error: duplicate field `name` at line 1 column 24"},
        {R"({"v":256,"name":"n","locale":"ja"})",
         "error: invalid value: integer `256`, expected u8 at line 1 column 8"},
        {R"({"v":-1,"name":"n","locale":"ja"})",
         "error: invalid value: integer `-1`, expected u8 at line 1 column 7"},
        {R"({"v":2.0,"name":"n","locale":"ja"})",
         "error: invalid type: floating point `2.0`, expected u8 at line 1 column 8"},
        {R"({"v":"2","name":"n","locale":"ja"})",
         "error: invalid type: string \"2\", expected u8 at line 1 column 8"},
        {R"({"v":2,"name":null,"locale":"ja"})",
         "error: invalid type: null, expected a string at line 1 column 18"},
        {R"({"v":2,"name":"n","locale":5})",
         "error: invalid type: integer `5`, expected a string at line 1 column 28"},
        {R"({"v":2,"name":"n","ws":{},"locale":"ja"})",
         "error: invalid type: map, expected a string at line 1 column 23"},
        // Other values, and what follows the record.
        {R"("text")",
         "error: invalid type: string \"text\", expected struct QrPromptData at line 1 column 6"},
        {"42",
         "error: invalid type: integer `42`, expected struct QrPromptData at line 1 column 2"},
        {R"([2,"n"])",
         "error: invalid length 2, expected struct QrPromptData with 5 elements at line 1 column "
         "7"},
        {R"([2,"n","d","w","ja","x"])", "error: trailing characters at line 1 column 21"},
        {R"({"v":2,"name":"n","locale":"ja"} {})",
         "error: trailing characters at line 1 column 34"},
        {R"({"v":2,"name":"n","locale":"ja")",
         "error: EOF while parsing an object at line 1 column 31"},
        {"", "error: EOF while parsing a value at line 1 column 0"},
    };
    for (const Row& row : rows) {
        JsonError error;
        auto data = prompt_data_from_text(row.text, &error);
        // Folds both outcomes into one string, so a record accepted by mistake shows up as its
        // JSON beside the expected error.
        std::string got = data ? to_json_compact(to_json(*data)) : "error: " + error.message;
        EXPECT_EQ(got, row.expected) << row.text;
    }
}

TEST(QrResults, JsonFormsLeaveAbsentFieldsOut) {
    QrGenerateResult generated{true, "data:image/png;base64,AA==", std::nullopt, 54};
    EXPECT_EQ(to_json_compact(to_json(generated)),
              R"({"success":true,"imageData":"data:image/png;base64,AA==","dataSize":54})");
    // The size is written for a failure too, while the image is left out.
    QrGenerateResult failed{false, std::nullopt, "QR generation failed: data too long", 2000};
    EXPECT_EQ(to_json_compact(to_json(failed)),
              R"({"success":false,"error":"QR generation failed: data too long","dataSize":2000})");
    // The record's members are v, name, dsl, ws and locale, so the empty one here is `dsl` and the
    // braces are the `ws` text.
    QrDecodeResult decoded{true, QrPromptData{2, "n", std::nullopt, "{}", "ja"}, std::nullopt};
    EXPECT_EQ(to_json_compact(to_json(decoded)),
              R"({"success":true,"data":{"v":2,"name":"n","ws":"{}","locale":"ja"}})");
    QrDecodeResult refused{false, std::nullopt, "No QR code found in image"};
    EXPECT_EQ(to_json_compact(to_json(refused)),
              R"({"success":false,"error":"No QR code found in image"})");
}

}  // namespace
}  // namespace tovali::modules::qr_share
