// Reading the project document from text, with the positioned failures of the shared
// record reader.
#include <array>
#include <cstddef>

#include "commands/project.h"
#include "json/record_reader.h"

namespace tovali::commands {

namespace {

// These names go into the failures for a wrong kind of value and for an array that ends early.
const std::string kProjectRecord = "struct TovaliProject";
const std::string kMetadataRecord = "struct ProjectMetadata";

std::vector<std::string> read_tags(JsonReader& reader) {
    // Tested before the cursor is made, so a value of another kind, null included, fails as an
    // invalid type.
    if (reader.skip_whitespace() != '[') fail_invalid_type(reader, "a sequence");
    ArrayCursor items(reader);
    std::vector<std::string> tags;
    while (items.next()) tags.push_back(read_text(reader));
    // Called once `next` has found no further tag, before the caller goes on with the same reader.
    items.close();
    return tags;
}

// JSON keys in declaration order, and their indexes.
constexpr std::array<std::string_view, 6> kMetadataFields = {
    "name", "description", "createdAt", "modifiedAt", "author", "tags"};
// The enumerators are compared with the indexes that `next_field` answers, so their order must
// match `kMetadataFields`: `kCreatedAt` is 2, as is "createdAt". A field added to one list needs
// the same place in the other.
enum MetadataField : std::size_t { kName, kDescription, kCreatedAt, kModifiedAt, kAuthor, kTags };

// Same pairing as above: the order of these keys and of `ProjectField` must stay equal.
constexpr std::array<std::string_view, 4> kProjectFields = {"version", "metadata", "workspace",
                                                            "settings"};
enum ProjectField : std::size_t { kVersion, kMetadata, kWorkspace, kSettings };

// Takes the same two forms as the value reader in project.cpp, but straight from the text, so
// values are read in the order they stand there.
ProjectMetadata read_metadata(JsonReader& reader) {
    ProjectMetadata metadata;
    auto peek = reader.skip_whitespace();
    if (peek == '[') {
        // Positional form: six values, or five without `tags`.
        ArrayCursor values(reader);
        // A field's index is the number of values before it.
        auto expect = [&](std::size_t field) {
            // An array of four values stops at `kAuthor`, whose index 4 is also the count of
            // values found.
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
        // The one position that may be absent: no `expect` here, so an array of five values leaves
        // `tags` empty.
        if (values.next()) metadata.tags = read_tags(reader);
        values.close();
        return metadata;
    }
    if (peek != '{') fail_invalid_type(reader, kMetadataRecord);

    RecordCursor members(reader, kMetadataFields);
    // Each value is read from the same reader that the cursor walks, so it has to be taken before
    // the next field is asked for.
    while (auto field = members.next_field()) {
        if (*field == kName) metadata.name = read_text(reader);
        if (*field == kDescription) metadata.description = read_optional_text(reader);
        if (*field == kCreatedAt) metadata.created_at = read_text(reader);
        if (*field == kModifiedAt) metadata.modified_at = read_text(reader);
        if (*field == kAuthor) metadata.author = read_optional_text(reader);
        if (*field == kTags) metadata.tags = read_tags(reader);
    }
    // `description`, `author` and `tags` are not listed: without them the record keeps its empty
    // defaults.
    members.check_required({kName, kCreatedAt, kModifiedAt});
    return metadata;
}

// Reads the nested metadata with the same reader, which then stands behind that record, ready for
// the next member.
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
        // No kind is tested: the workspace and the settings are kept as whole JSON values.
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
    // All four are required here, unlike in the metadata.
    members.check_required({kVersion, kMetadata, kWorkspace, kSettings});
    return project;
}

}  // namespace

std::optional<TovaliProject> project_from_text(std::string_view text, JsonError* error) {
    try {
        JsonReader reader(text);
        TovaliProject project = read_project(reader);
        // Comes after the whole document, so that further content behind it fails the reading
        // instead of being ignored.
        reader.expect_end();
        return project;
    } catch (const JsonReadError& e) {
        // The message is passed on as thrown; the partly read project is dropped with the `try`
        // block.
        if (error) error->message = e.what();
        return std::nullopt;
    }
}

}  // namespace tovali::commands
