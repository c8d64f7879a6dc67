// The JSON forms of the QR records, and reading the payload record from its text.
#include <array>

#include "json/command_args.h"
#include "json/record_reader.h"
#include "modules/qr_share/qr_share.h"

namespace tovali::modules::qr_share {

namespace {

const std::string kRecord = "struct QrPromptData";

// The positions here must match the `Field` values below, because the cursor's result is compared
// with them; the positional form reads its elements in this order too.
constexpr std::array<std::string_view, 5> kFields = {"v", "name", "dsl", "ws", "locale"};
enum Field : std::size_t { kV, kName, kDsl, kWs, kLocale };

// An integer from 0 to 255.
std::uint8_t read_u8(JsonReader& reader) {
    // An array or object is refused by its first character, before read_value would read the whole
    // nested value.
    auto next = reader.skip_whitespace();
    if (next == '[' || next == '{') fail_invalid_type(reader, "u8");
    Json value = reader.read_value();
    // 255 is accepted; 256 and -1 fall through to the "invalid value" error, and 1.5 or "2" to the
    // type error after it.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() <= 255) {
        return static_cast<std::uint8_t>(value.get<std::uint64_t>());
    }
    if (value.is_number_integer()) {
        reader.fail("invalid value: " + describe_unexpected(value) + ", expected u8");
    }
    reader.fail(invalid_type_text(value, "u8"));
}

// Accepts the record as an array or as an object; anything else is a type error.
QrPromptData read_record(JsonReader& reader) {
    QrPromptData data;
    auto peek = reader.skip_whitespace();
    if (peek == '[') {
        // Positional form, in key order.
        ArrayCursor values(reader);
        // Moves to the next element before its value is read. If the array has ended, `field`
        // equals the number of elements already read: an array of two fails at kDsl, which is 2,
        // out of 5. Unlike the keyed form, this one needs a place for `dsl` and `ws`.
        auto expect = [&](std::size_t field) {
            if (!values.next()) values.fail_short(field, kRecord, 5);
        };
        expect(kV);
        data.v = read_u8(reader);
        expect(kName);
        data.name = read_text(reader);
        expect(kDsl);
        data.dsl = read_optional_text(reader);
        expect(kWs);
        data.ws = read_optional_text(reader);
        expect(kLocale);
        data.locale = read_text(reader);
        values.close();
        return data;
    }
    if (peek != '{') fail_invalid_type(reader, kRecord);

    RecordCursor members(reader, kFields);
    // Keys may come in any order. The constants differ, so at most one branch reads the member's
    // value.
    while (auto field = members.next_field()) {
        if (*field == kV) data.v = read_u8(reader);
        if (*field == kName) data.name = read_text(reader);
        if (*field == kDsl) data.dsl = read_optional_text(reader);
        if (*field == kWs) data.ws = read_optional_text(reader);
        if (*field == kLocale) data.locale = read_text(reader);
    }
    // `dsl` and `ws` are not listed, so a record without them is accepted and they stay unset;
    // encode_work itself never sets `dsl`.
    members.check_required({kV, kName, kLocale});
    return data;
}

}  // namespace

Json to_json(const QrPromptData& data) {
    Json json = Json::object();
    json["v"] = data.v;
    json["name"] = data.name;
    // An unset optional leaves its key out altogether instead of writing null.
    if (data.dsl) json["dsl"] = *data.dsl;
    if (data.ws) json["ws"] = *data.ws;
    json["locale"] = data.locale;
    return json;
}

// `dataSize` is written on failure as well, and is 0 when encoding stopped before a compressed
// size was known.
Json to_json(const QrGenerateResult& result) {
    Json json = Json::object();
    json["success"] = result.success;
    if (result.image_data) json["imageData"] = *result.image_data;
    if (result.error) json["error"] = *result.error;
    json["dataSize"] = result.data_size;
    return json;
}

Json to_json(const QrDecodeResult& result) {
    Json json = Json::object();
    json["success"] = result.success;
    if (result.data) json["data"] = to_json(*result.data);
    if (result.error) json["error"] = *result.error;
    return json;
}

// The read helpers report faults by throwing; this turns a JsonReadError into nullopt, while other
// exceptions pass through. `error` may be null, and the reason is then dropped.
std::optional<QrPromptData> prompt_data_from_text(std::string_view text, JsonError* error) {
    try {
        JsonReader reader(text);
        QrPromptData data = read_record(reader);
        // A complete record is not enough: the text must also end after it.
        reader.expect_end();
        return data;
    } catch (const JsonReadError& e) {
        if (error) error->message = e.what();
        return std::nullopt;
    }
}

}  // namespace tovali::modules::qr_share
