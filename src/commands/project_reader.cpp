// Reading the project document from text. The reader works on the text itself rather than
// on a parsed value so that every failure names the position where reading stopped:
// - a wrong scalar is reported after the scalar, a wrong array or object before its bracket;
// - a repeated field right after its key (and any blank after it);
// - a missing field, or an array record that is too short, after the closing bracket.
#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <span>

#include "commands/project.h"
#include "json/json_reader.h"
#include "main/command_args.h"

namespace tovali::commands {

namespace {

const std::string kProjectRecord = "struct TovaliProject";
const std::string kMetadataRecord = "struct ProjectMetadata";

// Fails with the invalid-type message for whatever value comes next.
[[noreturn]] void fail_invalid_type(JsonReader& reader, const std::string& expected) {
    auto next = reader.skip_whitespace();
    if (next == '[') reader.fail(invalid_type_text(Json::array(), expected));
    if (next == '{') reader.fail(invalid_type_text(Json::object(), expected));
    // Reads the scalar (which may fail on its own: end of text, no value, bad number).
    Json found = reader.read_value();
    reader.fail(invalid_type_text(found, expected));
}

std::string read_text(JsonReader& reader) {
    if (reader.skip_whitespace() != '"') fail_invalid_type(reader, "a string");
    return reader.read_string();
}

std::optional<std::string> read_optional_text(JsonReader& reader) {
    if (reader.skip_whitespace() == 'n') {
        reader.read_value();  // "null", or the reader's failure for a broken word
        return std::nullopt;
    }
    return read_text(reader);
}

// The values of an array, read one by one.
class ArrayCursor {
  public:
    // Opens the array at the next byte.
    explicit ArrayCursor(JsonReader& reader) : reader_(reader) {
        reader_.enter_nested();
        reader_.eat();
    }

    // True when another value follows (its first byte is next), false at the ']'.
    bool next() {
        auto peek = reader_.skip_whitespace();
        if (!peek) reader_.fail_at_peek("EOF while parsing a list");
        if (*peek == ']') return false;
        if (first_) {
            first_ = false;
            return true;
        }
        if (*peek != ',') reader_.fail_at_peek("expected `,` or `]`");
        reader_.eat();
        peek = reader_.skip_whitespace();
        if (peek == ']') reader_.fail_at_peek("trailing comma");
        if (!peek) reader_.fail_at_peek("EOF while parsing a value");
        return true;
    }

    // Consumes the closing ']'; anything else left in the array fails.
    void close() {
        auto peek = reader_.skip_whitespace();
        if (!peek) reader_.fail_at_peek("EOF while parsing a list");
        if (*peek == ',') {
            reader_.eat();
            if (reader_.skip_whitespace() == ']') reader_.fail_at_peek("trailing comma");
            reader_.fail_at_peek("trailing characters");
        }
        if (*peek != ']') reader_.fail_at_peek("trailing characters");
        reader_.eat();
        reader_.leave_nested();
    }

    // A record's array ended after `count` values: consume ']' and fail.
    [[noreturn]] void fail_short(std::size_t count, const std::string& record, int fields) {
        close();
        reader_.fail("invalid length " + std::to_string(count) + ", expected " + record + " with " +
                     std::to_string(fields) + " elements");
    }

  private:
    JsonReader& reader_;
    bool first_ = true;
};

std::vector<std::string> read_tags(JsonReader& reader) {
    if (reader.skip_whitespace() != '[') fail_invalid_type(reader, "a sequence");
    ArrayCursor items(reader);
    std::vector<std::string> tags;
    while (items.next()) tags.push_back(read_text(reader));
    items.close();
    return tags;
}

// The members of a record object: its recognised fields by their index in `fields`, the
// declaration order; unknown keys are skipped together with their values.
class RecordCursor {
  public:
    // Opens the object at the next byte.
    RecordCursor(JsonReader& reader, std::span<const std::string_view> fields)
        : reader_(reader), fields_(fields), seen_(fields.size(), false) {
        reader_.enter_nested();
        reader_.eat();
    }

    // The next recognised field with its ':' consumed, or nullopt at the '}' (consumed).
    std::optional<std::size_t> next_field() {
        for (;;) {
            std::optional<std::string> key = next_key();
            if (!key) return std::nullopt;
            auto field = std::find(fields_.begin(), fields_.end(), *key);
            if (field == fields_.end()) {
                colon();
                reader_.skip_value();
                continue;
            }
            std::size_t index = static_cast<std::size_t>(field - fields_.begin());
            if (seen_[index]) {
                reader_.skip_whitespace();
                reader_.fail("duplicate field `" + *key + "`");
            }
            seen_[index] = true;
            colon();
            return index;
        }
    }

    // After the '}': fails naming the first field of `required` (in declaration order)
    // that was not read.
    void check_required(std::initializer_list<std::size_t> required) const {
        for (std::size_t index : required) {
            if (!seen_[index]) reader_.fail("missing field `" + std::string(fields_[index]) + "`");
        }
    }

  private:
    std::optional<std::string> next_key() {
        auto peek = reader_.skip_whitespace();
        if (!peek) reader_.fail_at_peek("EOF while parsing an object");
        if (*peek == '}') {
            reader_.eat();
            reader_.leave_nested();
            return std::nullopt;
        }
        if (!first_) {
            if (*peek != ',') reader_.fail_at_peek("expected `,` or `}`");
            reader_.eat();
            peek = reader_.skip_whitespace();
        }
        first_ = false;
        if (!peek) reader_.fail_at_peek("EOF while parsing a value");
        if (*peek == '}') reader_.fail_at_peek("trailing comma");
        if (*peek != '"') reader_.fail_at_peek("key must be a string");
        return reader_.read_string();
    }

    void colon() {
        auto peek = reader_.skip_whitespace();
        if (!peek) reader_.fail_at_peek("EOF while parsing an object");
        if (*peek != ':') reader_.fail_at_peek("expected `:`");
        reader_.eat();
    }

    JsonReader& reader_;
    std::span<const std::string_view> fields_;
    std::vector<bool> seen_;
    bool first_ = true;
};

// JSON keys in declaration order, and their indexes.
constexpr std::array<std::string_view, 6> kMetadataFields = {
    "name", "description", "createdAt", "modifiedAt", "author", "tags"};
enum MetadataField : std::size_t { kName, kDescription, kCreatedAt, kModifiedAt, kAuthor, kTags };

constexpr std::array<std::string_view, 4> kProjectFields = {"version", "metadata", "workspace",
                                                            "settings"};
enum ProjectField : std::size_t { kVersion, kMetadata, kWorkspace, kSettings };

ProjectMetadata read_metadata(JsonReader& reader) {
    ProjectMetadata metadata;
    auto peek = reader.skip_whitespace();
    if (peek == '[') {
        // Positional form: six values, or five without `tags`.
        ArrayCursor values(reader);
        // A field's index is the number of values before it.
        auto expect = [&](std::size_t field) {
            if (!values.next()) values.fail_short(field, kMetadataRecord, 6);
        };
        expect(kName);
        metadata.name = read_text(reader);
        expect(kDescription);
        metadata.description = read_optional_text(reader);
        expect(kCreatedAt);
        metadata.created_at = read_text(reader);
        expect(kModifiedAt);
        metadata.modified_at = read_text(reader);
        expect(kAuthor);
        metadata.author = read_optional_text(reader);
        if (values.next()) metadata.tags = read_tags(reader);
        values.close();
        return metadata;
    }
    if (peek != '{') fail_invalid_type(reader, kMetadataRecord);

    RecordCursor members(reader, kMetadataFields);
    while (auto field = members.next_field()) {
        if (*field == kName) metadata.name = read_text(reader);
        if (*field == kDescription) metadata.description = read_optional_text(reader);
        if (*field == kCreatedAt) metadata.created_at = read_text(reader);
        if (*field == kModifiedAt) metadata.modified_at = read_text(reader);
        if (*field == kAuthor) metadata.author = read_optional_text(reader);
        if (*field == kTags) metadata.tags = read_tags(reader);
    }
    members.check_required({kName, kCreatedAt, kModifiedAt});
    return metadata;
}

TovaliProject read_project(JsonReader& reader) {
    TovaliProject project;
    auto peek = reader.skip_whitespace();
    if (peek == '[') {
        ArrayCursor values(reader);
        auto expect = [&](std::size_t field) {
            if (!values.next()) values.fail_short(field, kProjectRecord, 4);
        };
        expect(kVersion);
        project.version = read_text(reader);
        expect(kMetadata);
        project.metadata = read_metadata(reader);
        expect(kWorkspace);
        project.workspace = reader.read_value();
        expect(kSettings);
        project.settings = reader.read_value();
        values.close();
        return project;
    }
    if (peek != '{') fail_invalid_type(reader, kProjectRecord);

    RecordCursor members(reader, kProjectFields);
    while (auto field = members.next_field()) {
        if (*field == kVersion) project.version = read_text(reader);
        if (*field == kMetadata) project.metadata = read_metadata(reader);
        if (*field == kWorkspace) project.workspace = reader.read_value();
        if (*field == kSettings) project.settings = reader.read_value();
    }
    members.check_required({kVersion, kMetadata, kWorkspace, kSettings});
    return project;
}

}  // namespace

std::optional<TovaliProject> project_from_text(std::string_view text, JsonError* error) {
    try {
        JsonReader reader(text);
        TovaliProject project = read_project(reader);
        reader.expect_end();
        return project;
    } catch (const JsonReadError& e) {
        if (error) error->message = e.what();
        return std::nullopt;
    }
}

}  // namespace tovali::commands
