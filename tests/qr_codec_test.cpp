// Making QR images of work and reading work back from them: the size limits, the image and
// file forms, and every failure of reading.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base64.h"
#include "modules/qr_share/png_image.h"
#include "modules/qr_share/qr_segments.h"
#include "modules/qr_share/qr_share.h"
#include "modules/qr_share/qr_symbol.h"
#include "project_fixtures.h"
#include "qr_fixtures.h"

namespace tovali::modules::qr_share {
namespace {

using testing_support::read_bytes;
using testing_support::record_json;
using testing_support::symbol_png;
using testing_support::symbol_text_of;
using testing_support::TempFolder;
using testing_support::workspace_of_compressed_size;
using testing_support::write_bytes;

// Helpers below compare this prefix with the start of a URL and then cut it off by its length, 22
// characters, so the check and the cut cannot drift apart.
const std::string kDataUrlPrefix = "data:image/png;base64,";

// The PNG inside a data URL.
std::string png_of(const QrGenerateResult& result) {
    // The fallback makes value_or return a new string, not a reference into the result. Binding it
    // to a const reference keeps that temporary alive until the function returns.
    const std::string& url = result.image_data.value_or("");
    EXPECT_EQ(url.substr(0, kDataUrlPrefix.size()), kDataUrlPrefix);
    std::string error;
    // A base64 failure becomes an empty string here and its text is dropped, so the caller sees it
    // as a PNG that does not decode or a comparison that does not match.
    return base64_decode(url.substr(kDataUrlPrefix.size()), &error).value_or("");
}

// Folds both outcomes of a read into one string, so a table row can expect either a record's
// compact JSON or "error: " and a message, and one string comparison covers both.
std::string record_of(const QrDecodeResult& result) {
    if (!result.success) return "error: " + result.error.value_or("<none>");
    // A result marked successful must not carry an error as well; checking it here covers the
    // successful reads of every test that goes through this helper.
    EXPECT_FALSE(result.error);
    return to_json_compact(to_json(result.data.value()));
}

GrayImage decoded_picture(const std::string& png) {
    std::string error;
    auto image = decode_png(png, &error);
    // The ASSERT macros return without a value and so cannot be used in a function that returns
    // one. This helper records the failure and goes on with an empty image, whose size the callers
    // then check.
    EXPECT_TRUE(image) << error;
    return image.value_or(GrayImage{});
}

// GoogleTest builds a new fixture object for each test, so each starts with an empty folder that
// is deleted afterwards. File names such as big.png can therefore recur in different tests without
// meeting.
class QrCodec : public testing::Test {
  protected:
    TempFolder folder;
};

// Every payload of up to 1,746 compressed bytes gives an image in the smallest version
// that holds its text, (200 + 32 * version) pixels a side, and reads back unchanged.
TEST_F(QrCodec, RoundTripsUpToTheGuaranteedSize) {
    struct Row {
        std::string name, locale;
        std::size_t compressed;  // 0: the workspace state "{}"
    };
    // The sizes run from the smallest record to 1,746 compressed bytes, which become 582 groups of
    // three and so 2,328 base64 characters. Names with markup and Japanese text check that nothing
    // is altered on the way.
    const std::vector<Row> rows = {
        {"", "ja", 0},  // an empty name still gives an image
        {"プロジェクト <b>&</b>", "fr", 300},
        {"Plan", "en", 1000},
        {"Plan", "en", 1746},
    };
    for (const Row& row : rows) {
        const std::string ws =
            row.compressed ? workspace_of_compressed_size(row.compressed, row.name, row.locale)
                           : "{}";
        // This text is the yardstick for the whole row: its compressed length must equal
        // data_size, its symbol text fixes the expected version, and reading the picture must give
        // it back byte for byte.
        const std::string record = record_json(row.name, ws, row.locale);
        QrGenerateResult result = generate_qr_from_prompt(row.name, ws, row.locale);
        ASSERT_TRUE(result.success) << result.error.value_or("");
        EXPECT_FALSE(result.error);
        // data_size counts the compressed record, before base64 lengthens it and before any
        // picture is drawn.
        EXPECT_EQ(result.data_size, testing_support::raw_deflate(record).size());
        // Rows with a requested size also check the fixture: if the workspace missed its target,
        // the boundary row would no longer test the boundary. The "{}" row has no target to
        // compare.
        if (row.compressed) {
            EXPECT_EQ(result.data_size, row.compressed);
        }

        // The smallest version that holds the symbol's text decides the side.
        auto plan = plan_symbol(symbol_text_of(record));
        // The version is read through this optional below, so an empty plan has to end the test
        // here.
        ASSERT_TRUE(plan);
        const std::string png = png_of(result);
        GrayImage picture = decoded_picture(png);
        // A version v symbol has 17 + 4v modules a side. The margin adds 4 on both sides, and 8
        // pixels a module give (25 + 4v) * 8 = 200 + 32v: 232 pixels for version 1, 1,480 for
        // version 40.
        EXPECT_EQ(picture.width, 200u + 32u * plan->version) << row.compressed;
        EXPECT_EQ(picture.height, picture.width);
        // Version 40 is the largest QR version, so this row shows that the guaranteed size reaches
        // the top of the range and not some earlier step.
        if (row.compressed == 1746) {
            EXPECT_EQ(plan->version, 40);
        }

        const std::string path = folder.file("round.png");
        // The same file name serves all rows; opening it for writing truncates it, so nothing of
        // the previous picture remains.
        write_bytes(path, png);
        EXPECT_EQ(record_of(decode_qr_from_file(path, testing_support::kReadingBudget)), record);
    }
}

TEST_F(QrCodec, PayloadsTooLargeFailWithTheirSize) {
    struct Row {
        std::size_t compressed;
        // Separate columns are needed because the two calls word the size error differently: only
        // the one that shows the image adds the advice to simplify the prompt.
        std::string generate_error, save_error;
    };
    // 2,953 and 2,954 sit on the two sides of the size test. The first passes it and is refused
    // later by the encoder, the second is refused by the test itself, and the changed message
    // shows which step spoke.
    const std::vector<Row> rows = {
        // Passes the size test but does not fit in any version (its base64 text is mostly
        // lower-case letters, coded a byte each).
        {2000, "QR generation failed: data too long", "QR generation failed: data too long"},
        {2953, "QR generation failed: data too long", "QR generation failed: data too long"},
        {2954, "Data too large for QR code: 2954 bytes (max: 2953 bytes). Simplify your prompt.",
         "Data too large for QR code: 2954 bytes (max: 2953 bytes)"},
    };
    for (const Row& row : rows) {
        const std::string ws = workspace_of_compressed_size(row.compressed, "n", "ja");
        QrGenerateResult generated = generate_qr_from_prompt("n", ws, "ja");
        EXPECT_FALSE(generated.success);
        EXPECT_FALSE(generated.image_data);
        EXPECT_EQ(generated.error.value_or(""), row.generate_error);
        // The size is reported on failure too, and it is the compressed size, not the length of
        // the text that failed to fit.
        EXPECT_EQ(generated.data_size, row.compressed);

        const std::string path = folder.file("big.png");
        QrGenerateResult saved = save_qr_to_file("n", ws, "ja", path);
        EXPECT_FALSE(saved.success);
        EXPECT_EQ(saved.error.value_or(""), row.save_error);
        EXPECT_EQ(saved.data_size, row.compressed);
        // Checked after every row, so a refused save must not leave even an empty or partial file
        // behind.
        EXPECT_TRUE(folder.names().empty());  // nothing written
    }
}

// What is shown and what is saved are the same PNG: grayscale, 8 bits, not interlaced,
// nothing but the picture in it; 8 x 8 pixels a module inside a white margin of 4 modules.
TEST_F(QrCodec, SavedFileHoldsTheShownPng) {
    const std::string ws = R"({"blocks":{"languageVersion":0,"blocks":[{"type":"tovali_noun"}]}})";
    QrGenerateResult shown = generate_qr_from_prompt("Essay", ws, "en");
    ASSERT_TRUE(shown.success);
    const std::string path = folder.file("essay.png");
    QrGenerateResult saved = save_qr_to_file("Essay", ws, "en", path);
    ASSERT_TRUE(saved.success) << saved.error.value_or("");
    // Saving reports success and size only; the picture goes to the file and is not returned a
    // second time.
    EXPECT_FALSE(saved.image_data);
    EXPECT_EQ(saved.data_size, shown.data_size);
    const std::string png = read_bytes(path);
    EXPECT_EQ(png, png_of(shown));

    auto chunks = testing_support::png_chunks(png);
    std::vector<std::string> types;
    for (const auto& chunk : chunks) {
        // A PNG may split its pixel data over several IDAT chunks in a row, so neighbours of one
        // type are folded into a single entry. Any text, time or other extra chunk would still
        // show in the list.
        if (types.empty() || types.back() != chunk.type) types.push_back(chunk.type);
    }
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    const std::string& header = chunks[0].data;
    // IHDR starts with width and height, four bytes each, so offset 8 begins the five bytes for
    // depth, colour type, compression, filter and interlace. The length 5 is given because the
    // literal contains NUL bytes, which would otherwise end the string early.
    EXPECT_EQ(header.substr(8), std::string("\x08\x00\x00\x00\x00", 5));  // depth 8, gray

    std::string error;
    auto symbol = encode_symbol(symbol_text_of(record_json("Essay", ws, "en")), &error);
    ASSERT_TRUE(symbol);
    GrayImage picture = decoded_picture(png);
    const int side = (symbol->width + 8) * 8;
    // The loops below compute pixel indexes from this side, so a different width must stop the
    // test before they run.
    ASSERT_EQ(picture.width, static_cast<std::uint32_t>(side));
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // Maps a pixel to its module, with negative numbers for the margin: x = 31 gives 3 - 4
            // = -1, still white border, and x = 32 gives 4 - 4 = 0, the symbol's first column.
            const int mx = x / 8 - 4, my = y / 8 - 4;
            // This must be tested before the module is looked up: the && below skips the lookup
            // for margin pixels, whose coordinates would index outside the array.
            const bool inside = mx >= 0 && my >= 0 && mx < symbol->width && my < symbol->width;
            const bool dark =
                inside && symbol->dark[static_cast<std::size_t>(my * symbol->width + mx)];
            // ASSERT stops at the first wrong pixel; otherwise one shifted picture would report a
            // failure for thousands of them.
            ASSERT_EQ(picture.pixels[static_cast<std::size_t>(y * side + x)], dark ? 0 : 255)
                << x << "," << y;
        }
    }
    // The finder pattern's corner module at the top left of the symbol is dark.
    EXPECT_EQ(picture.pixels[static_cast<std::size_t>(32 * side + 32)], 0);
}

TEST_F(QrCodec, SavesOnlyUnderAPngName) {
    struct Row {
        std::string name;
        bool written;
    };
    // Only the last extension counts, in any letter case, so g.png.txt is refused. A name that is
    // nothing but .png has no extension: its leading dot marks a hidden file.
    const std::vector<Row> rows = {
        {"a.png", true},  {"b.PNG", true}, {"c.apng", true},     {"d.ApNg", true},
        {"e.jpg", false}, {"f", false},    {"g.png.txt", false}, {".png", false},
    };
    for (const Row& row : rows) {
        QrGenerateResult result = save_qr_to_file("n", "{}", "ja", folder.file(row.name));
        EXPECT_EQ(result.success, row.written) << row.name;
        // Holds for the refused names as well: the record's size is reported even when nothing is
        // saved.
        EXPECT_GT(result.data_size, 0u);
        if (!row.written) {
            EXPECT_EQ(result.error.value_or(""),
                      "Failed to save PNG: the file extension must be png or apng");
        }
        EXPECT_EQ(std::filesystem::exists(folder.file(row.name)), row.written) << row.name;
    }

    // An existing file is replaced whole; a folder that does not exist is reported.
    const std::string path = folder.file("a.png");
    // The old content is made long on purpose. Writing over it without truncating would leave x
    // bytes after the end of a shorter PNG, and the comparison below would fail.
    write_bytes(path, std::string(100000, 'x'));
    ASSERT_TRUE(save_qr_to_file("n", "{}", "ja", path).success);
    EXPECT_EQ(read_bytes(path), png_of(generate_qr_from_prompt("n", "{}", "ja")));
    QrGenerateResult missing = save_qr_to_file("n", "{}", "ja", folder.file("no/such.png"));
    EXPECT_EQ(missing.error.value_or(""),
              "Failed to save PNG: No such file or directory (os error 2)");
    // The full listing also shows that neither the refused names nor any temporary file stayed in
    // the folder.
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"a.png", "b.PNG", "c.apng", "d.ApNg"}));
}

// A PNG of any colour type and bit depth is read; transparency shows as white.
TEST_F(QrCodec, ReadsPngsOfOtherColourTypes) {
    const std::string record = record_json("n", "{}", "en");
    std::string error;
    auto symbol = encode_symbol(symbol_text_of(record), &error);
    GrayImage gray = render_symbol(*symbol);
    struct Row {
        const char* file;
        png_uint_32 format;
    };
    // Between them the formats cover four channels of one byte, three channels of two bytes, and
    // gray with alpha, so both the channel count and the component size vary.
    for (Row row : {Row{"rgba.png", PNG_FORMAT_RGBA}, Row{"rgb16.png", PNG_FORMAT_LINEAR_RGB},
                    Row{"ga.png", PNG_FORMAT_GA}}) {
        // libpng's simplified API requires the structure to be zeroed and its version set before
        // use; the braces do the zeroing.
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = gray.width;
        image.height = gray.height;
        image.format = row.format;
        const std::size_t channels = PNG_IMAGE_PIXEL_CHANNELS(row.format);
        const std::size_t component = PNG_IMAGE_PIXEL_COMPONENT_SIZE(row.format);
        std::vector<std::uint8_t> pixels(gray.pixels.size() * channels * component);
        for (std::size_t i = 0; i < gray.pixels.size(); ++i) {
            const bool dark = gray.pixels[i] == 0;
            for (std::size_t c = 0; c < channels; ++c) {
                // In these formats alpha is the last channel, so the test by position finds it.
                const bool alpha = (row.format & PNG_FORMAT_FLAG_ALPHA) && c == channels - 1;
                // Light modules are transparent black where there is alpha, white elsewhere.
                const std::uint8_t value =
                    alpha ? (dark ? 255 : 0)
                          : ((row.format & PNG_FORMAT_FLAG_ALPHA) || dark ? 0 : 255);
                // Both bytes of a 16-bit component get the same value, giving 0x0000 or 0xFFFF, so
                // the machine's byte order does not matter.
                for (std::size_t b = 0; b < component; ++b)
                    pixels[(i * channels + c) * component + b] = value;
            }
        }
        std::vector<std::uint8_t> png(PNG_IMAGE_PNG_SIZE_MAX(image));
        // Passed in as the buffer's capacity and changed by the call to the bytes really used,
        // which is why only that many are copied to the file.
        png_alloc_size_t size = png.size();
        // The first 0 keeps 16-bit data from being reduced to 8 bits, the second says that rows
        // follow each other without padding, and the null pointer means there is no colour map.
        ASSERT_TRUE(
            png_image_write_to_memory(&image, png.data(), &size, 0, pixels.data(), 0, nullptr))
            << image.message;
        const std::string path = folder.file(row.file);
        write_bytes(path,
                    std::string(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(size)));
        EXPECT_EQ(record_of(decode_qr_from_file(path, testing_support::kReadingBudget)), record)
            << row.file;
    }
}

// Two symbols in one picture: the payload of one of them, not a mix or a failure.
TEST_F(QrCodec, ReadsOneOfTwoSymbols) {
    const std::string first = record_json("first", "{}", "ja");
    const std::string second = record_json("second", "{}", "en");
    std::string error;
    GrayImage left = render_symbol(*encode_symbol(symbol_text_of(first), &error));
    GrayImage right = render_symbol(*encode_symbol(symbol_text_of(second), &error));
    // The pictures are joined row by row, so both need the same height; a taller right one would
    // be cut off and a shorter one read past its end.
    ASSERT_EQ(left.height, right.height);
    GrayImage both;
    both.width = left.width + right.width;
    both.height = left.height;
    for (std::uint32_t y = 0; y < both.height; ++y) {
        both.pixels.insert(both.pixels.end(), left.pixels.begin() + y * left.width,
                           left.pixels.begin() + (y + 1) * left.width);
        both.pixels.insert(both.pixels.end(), right.pixels.begin() + y * right.width,
                           right.pixels.begin() + (y + 1) * right.width);
    }
    const std::string path = folder.file("two.png");
    write_bytes(path, encode_png(both, &error).value());
    const std::string got = record_of(decode_qr_from_file(path, testing_support::kReadingBudget));
    // Either record is accepted because the order in which symbols are found is not fixed here.
    // Comparing whole records rules out a name from one with a locale from the other.
    EXPECT_TRUE(got == first || got == second) << got;
}

TEST_F(QrCodec, DecodingFailures) {
    const std::string valid_png = symbol_png(symbol_text_of(record_json("n", "{}", "ja")));
    // Wraps arbitrary bytes in correct compression, base64 and symbol layers, so a row built with
    // it can only fail at the UTF-8 check or in the record's own rules.
    auto symbol_of_payload = [](const std::string& inflated) {
        return symbol_png(testing_support::openssl_base64(testing_support::raw_deflate(inflated)));
    };
    GrayImage blank;
    blank.width = blank.height = 300;
    blank.pixels.assign(300 * 300, 255);
    std::string error;
    const std::string blank_png = encode_png(blank, &error).value();

    // A damaged symbol: a third of its modules inverted, away from the finder patterns.
    QrSymbol broken = *encode_symbol(symbol_text_of(record_json("damaged", "{}", "ja")), &error);
    // Nine modules at the edges cover a finder pattern (7), its separator (1) and the format
    // information beside it (1). Leaving them intact lets the symbol be found, so the failure
    // comes from error correction and not from the search.
    for (int y = 9; y < broken.width - 9; ++y) {
        for (int x = 9; x < broken.width / 2; ++x)
            broken.dark[static_cast<std::size_t>(y * broken.width + x)] ^= 1;
    }
    GrayImage damaged = render_symbol(broken);

    struct Row {
        std::string file;
        std::string content;
        std::string expected;  // the record read back, or "error: {text}"
    };
    // Some expected values worked out: in "A plain sentence" the space, code 32, stands at offset
    // 1. In "QR==" two characters carry 12 bits for one byte, and R (17, binary 010001) leaves the
    // spare bits 0001 instead of zero. A first byte of 0xff selects the reserved deflate block
    // type 3. For the repeated v, the second key's closing quote is the tenth character.
    const std::vector<Row> rows = {
        // The format is taken from the name alone.
        {"qr.jpg", valid_png,
         "error: Failed to open image: the file extension must be png or apng"},
        {"qr", valid_png, "error: Failed to open image: the file extension must be png or apng"},
        {"QR.PNG", valid_png, R"({"v":2,"name":"n","ws":"{}","locale":"ja"})"},
        {"qr.apng", valid_png, R"({"v":2,"name":"n","ws":"{}","locale":"ja"})"},
        {"text.png", "This is a text file, not a picture.",
         "error: Failed to open image: Not a PNG file"},
        {"photo.png", std::string("\xff\xd8\xff\xe0\0\x10JFIF\0", 11),
         "error: Failed to open image: Not a PNG file"},
        {"cut.png", valid_png.substr(0, valid_png.size() / 2),
         "error: Failed to open image: read beyond end of data"},
        {"blank.png", blank_png, "error: No QR code found in image"},
        {"damaged.png", encode_png(damaged, &error).value(),
         "error: QR decode failed: checksum error (the symbol is damaged beyond its error "
         "correction)"},
        {"binary.png", symbol_png(std::string("\xff\xfe\x80", 3)),
         "error: QR decode failed: the content is not UTF-8 text"},
        // Each step of the payload chain.
        {"sentence.png", symbol_png("A plain sentence"),
         "error: Base64 decode failed: Invalid symbol 32, offset 1."},
        {"bits.png", symbol_png("QR=="),
         "error: Base64 decode failed: Invalid last symbol 82, offset 1."},
        {"garbage.png", symbol_png(testing_support::openssl_base64("\xff\xff\xff\xff")),
         "error: Decompression failed: invalid block type"},
        {"short.png",
         symbol_png(testing_support::openssl_base64(
             testing_support::raw_deflate(std::string(500, 'a')).substr(0, 3))),
         "error: Decompression failed: unexpected end of the compressed stream"},
        {"latin1.png", symbol_of_payload("caf\xe9!"),
         "error: Invalid UTF-8: invalid utf-8 sequence of 1 bytes from index 3"},
        {"incomplete.png", symbol_of_payload("ab\xe6\x97"),
         "error: Invalid UTF-8: incomplete utf-8 byte sequence from index 2"},
        // The record's rules.
        {"v256.png", symbol_of_payload(R"({"v":256,"name":"n","locale":"ja"})"),
         "error: Invalid QR data format: invalid value: integer `256`, expected u8 at line 1 "
         "column 8"},
        {"nolocale.png", symbol_of_payload(R"({"v":2,"name":"n","ws":"{}"})"),
         "error: Invalid QR data format: missing field `locale` at line 1 column 28"},
        {"twice.png", symbol_of_payload(R"({"v":2,"v":2,"name":"n","locale":"ja"})"),
         "error: Invalid QR data format: duplicate field `v` at line 1 column 10"},
        {"list.png", symbol_of_payload(R"(["n"])"),
         "error: Invalid QR data format: invalid type: string \"n\", expected u8 at line 1 column "
         "4"},
        {"number.png", symbol_of_payload("7"),
         "error: Invalid QR data format: invalid type: integer `7`, expected struct QrPromptData "
         "at line 1 column 1"},
        {"tail.png", symbol_of_payload(R"({"v":2,"name":"n","locale":"ja"}x)"),
         "error: Invalid QR data format: trailing characters at line 1 column 33"},
        // Readable records, whatever their version and optional fields.
        {"array.png", symbol_of_payload(R"([2,"n",null,"{}","ja"])"),
         R"({"v":2,"name":"n","ws":"{}","locale":"ja"})"},
        {"extra.png",
         symbol_of_payload(R"({"v":2,"name":"n","ws":"{}","locale":"ja","more":{"x":[1]}})"),
         R"({"v":2,"name":"n","ws":"{}","locale":"ja"})"},
        {"legacy.png", symbol_of_payload(R"({"v":1,"name":"Old","dsl":"_N:User","locale":"ja"})"),
         R"({"v":1,"name":"Old","dsl":"_N:User","locale":"ja"})"},
        {"nows.png", symbol_of_payload(R"({"v":2,"name":"n","locale":"fr"})"),
         R"({"v":2,"name":"n","locale":"fr"})"},
    };
    for (const Row& row : rows) {
        const std::string path = folder.file(row.file);
        write_bytes(path, row.content);
        // The row's file name labels a mismatch, since many rows share the same kind of content.
        EXPECT_EQ(record_of(decode_qr_from_file(path, testing_support::kReadingBudget)),
                  row.expected)
            << row.file;
    }
    // The name has an accepted extension, so the error comes from opening the file and not from
    // the name check.
    EXPECT_EQ(record_of(decode_qr_from_file(folder.file("missing.png"))),
              "error: Failed to open image: No such file or directory (os error 2)");
}

// Reading is bounded before anything large is allocated, and never waits on a special file.
TEST_F(QrCodec, DecodingRefusesOversizedAndSpecialFiles) {
    // A valid header announcing 10,000 x 10,000 pixels (100 megapixels) over a tiny body.
    std::string header =
        testing_support::png_chunk("IHDR", std::string("\0\0\x27\x10\0\0\x27\x10\x08\0\0\0\0", 13));
    // 0x2710 is 10,000, so the header promises 100 million pixels while the IDAT chunk holds
    // compressed nothing. An error that names the dimensions shows they are judged from the
    // header, before the body is unpacked.
    const std::string crafted =
        std::string("\x89PNG\r\n\x1a\n", 8) + header +
        testing_support::png_chunk("IDAT", testing_support::raw_deflate("")) +
        testing_support::png_chunk("IEND", "");
    write_bytes(folder.file("huge.png"), crafted);
    EXPECT_EQ(decode_qr_from_file(folder.file("huge.png")).error.value_or(""),
              "Failed to open image: the picture is 10000 x 10000 pixels, more than 64 megapixels");

    // A sparse file just over the reading bound.
    const std::string big = folder.file("big.png");
    // truncate needs an existing file, so an empty one is made first. It then grows to 67,108,864
    // + 1 bytes without 64 MiB being written, one byte over the bound.
    write_bytes(big, "");
    ASSERT_EQ(::truncate(big.c_str(), 64 * 1024 * 1024 + 1), 0);
    EXPECT_EQ(decode_qr_from_file(big).error.value_or(""),
              "Failed to open image: the file is larger than 64 MiB (67108865 bytes)");

    // A FIFO would block a plain open until a writer comes; a folder is no image either.
    ASSERT_EQ(::mkfifo(folder.file("pipe.png").c_str(), 0600), 0);
    EXPECT_EQ(decode_qr_from_file(folder.file("pipe.png")).error.value_or(""),
              "Failed to open image: it is a named pipe (FIFO), not a regular file");
    // Giving the folder a .png name takes it past the extension check, so the test reaches the
    // point where the path is opened.
    std::filesystem::create_directory(folder.file("folder.png"));
    EXPECT_EQ(decode_qr_from_file(folder.file("folder.png")).error.value_or(""),
              "Failed to open image: Is a directory (os error 21)");
    // The explicit length 7 keeps the characters after the NUL. A C file function would stop there
    // and look for a file named a, so the path has to be refused before it reaches one.
    EXPECT_EQ(decode_qr_from_file(folder.file(std::string("a\0b.png", 7))).error.value_or(""),
              "Failed to open image: the path contains a NUL character");
}

}  // namespace
}  // namespace tovali::modules::qr_share
