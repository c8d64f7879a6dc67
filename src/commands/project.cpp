/*
 * Turns an already parsed JSON value into the project records, and the records back into JSON. The
 * readers accept a record either as an object or as an array of its values in declaration order.
 * Inside them a failure is thrown as a `ValueError`, which `project_from_json` and
 * `metadata_from_json` catch and answer as nullopt with a message, so a half-filled record never
 * gets out. The writers start from `to_json`: the file form prints its result, the value form
 * sorts its keys.
 */
#include "commands/project.h"

#include <cstddef>

#include "json/command_args.h"

namespace tovali::commands {

namespace {

// A reading failure inside the value readers; caught at their entry points.
struct ValueError {
    // Ends up in `JsonError::message`. It holds no position, since a parsed value no longer knows
    // its place in the text.
    std::string message;
};

[[noreturn]] void fail_value(std::string message) {
    throw ValueError{std::move(message)};
}

// A project array of two values gives "invalid length 2, expected struct TovaliProject with 4
// elements".
std::string invalid_length_text(std::size_t length, const std::string& expected) {
    return "invalid length " + std::to_string(length) + ", expected " + expected;
}

std::string text_from(const Json& value) {
    if (!value.is_string()) fail_value(invalid_type_text(value, "a string"));
    return value.get<std::string>();
}

// Null reads as absent, so a null description is left out when the record is written again. Other
// values that are not text still fail.
std::optional<std::string> optional_text_from(const Json& value) {
    if (value.is_null()) return std::nullopt;
    return text_from(value);
}

// Null is not taken as an empty list: it fails, unlike in `optional_text_from`. One tag that is
// not text fails the whole record.
std::vector<std::string> tags_from(const Json& value) {
    if (!value.is_array()) fail_value(invalid_type_text(value, "a sequence"));
    std::vector<std::string> tags;
    for (const Json& tag : value) tags.push_back(text_from(tag));
    return tags;
}

// Value `index` of a record given as an array; an array that ends before it fails.
const Json& element(const Json& array, std::size_t index, const std::string& expected) {
    // Tested before the access, so the index below is in range. The message gives the array's real
    // size, not the index asked for.
    if (index >= array.size()) fail_value(invalid_length_text(array.size(), expected));
    return array[index];
}

// After the record's last field: an array with more values fails.
void expect_no_more(const Json& array, std::size_t fields) {
    if (array.size() > fields) {
        fail_value(invalid_length_text(array.size(), "fewer elements in array"));
    }
}

ProjectMetadata read_metadata(const Json& value) {
    ProjectMetadata metadata;
    if (value.is_array()) {
        // Positional form: six values, or five without `tags`.
        const std::string expected = "struct ProjectMetadata with 6 elements";
        metadata.name = text_from(element(value, 0, expected));
        metadata.description = optional_text_from(element(value, 1, expected));
        metadata.created_at = text_from(element(value, 2, expected));
        metadata.modified_at = text_from(element(value, 3, expected));
        metadata.author = optional_text_from(element(value, 4, expected));
        // Index 5 exists only from six values on; with five, `tags` stays empty.
        if (value.size() > 5) metadata.tags = tags_from(value[5]);
        expect_no_more(value, 6);
        return metadata;
    }
    if (!value.is_object()) fail_value(invalid_type_text(value, "struct ProjectMetadata"));

    // Members in the value's own order (sorted by key when it came from the reader);
    // unknown keys are ignored.
    bool has_name = false, has_created_at = false, has_modified_at = false;
    // A member of the wrong type fails inside this loop, so it is reported ahead of a missing
    // field.
    for (const auto& [key, member] : value.items()) {
        if (key == "name") {
            metadata.name = text_from(member);
            // The flag tells a missing name from an empty one, which is accepted.
            has_name = true;
        } else if (key == "description") {
            metadata.description = optional_text_from(member);
        } else if (key == "createdAt") {
            metadata.created_at = text_from(member);
            has_created_at = true;
        } else if (key == "modifiedAt") {
            metadata.modified_at = text_from(member);
            has_modified_at = true;
        } else if (key == "author") {
            metadata.author = optional_text_from(member);
        } else if (key == "tags") {
            metadata.tags = tags_from(member);
        }
    }
    // The first missing required field in declaration order.
    if (!has_name) fail_value("missing field `name`");
    // With both timestamps missing only `createdAt` is named, because the first failure throws.
    if (!has_created_at) fail_value("missing field `createdAt`");
    if (!has_modified_at) fail_value("missing field `modifiedAt`");
    return metadata;
}

TovaliProject read_project(const Json& value) {
    TovaliProject project;
    if (value.is_array()) {
        const std::string expected = "struct TovaliProject with 4 elements";
        project.version = text_from(element(value, 0, expected));
        project.metadata = read_metadata(element(value, 1, expected));
        // Copied whole, whatever its kind; only its presence is required.
        project.workspace = element(value, 2, expected);
        project.settings = element(value, 3, expected);
        expect_no_more(value, 4);
        return project;
    }
    if (!value.is_object()) fail_value(invalid_type_text(value, "struct TovaliProject"));

    bool has_version = false, has_metadata = false, has_workspace = false, has_settings = false;
    for (const auto& [key, member] : value.items()) {
        if (key == "version") {
            project.version = text_from(member);
            has_version = true;
        } else if (key == "metadata") {
            project.metadata = read_metadata(member);
            has_metadata = true;
        } else if (key == "workspace") {
            project.workspace = member;
            // Presence counts, not content: a null workspace passes the check after the loop.
            has_workspace = true;
        } else if (key == "settings") {
            project.settings = member;
            has_settings = true;
        }
    }
    if (!has_version) fail_value("missing field `version`");
    if (!has_metadata) fail_value("missing field `metadata`");
    if (!has_workspace) fail_value("missing field `workspace`");
    if (!has_settings) fail_value("missing field `settings`");
    return project;
}

}  // namespace

Json to_json(const ProjectMetadata& metadata) {
    Json json = Json::object();
    json["name"] = metadata.name;
    // Tests presence, not content: an empty description is still written, as "".
    if (metadata.description) json["description"] = *metadata.description;
    json["createdAt"] = metadata.created_at;
    json["modifiedAt"] = metadata.modified_at;
    if (metadata.author) json["author"] = *metadata.author;
    // Reading a record without `tags` gives an empty list, so leaving an empty one out loses
    // nothing.
    if (!metadata.tags.empty()) json["tags"] = metadata.tags;
    return json;
}

std::optional<ProjectMetadata> metadata_from_json(const Json& value, JsonError* error) {
    try {
        return read_metadata(value);
    } catch (const ValueError& e) {
        // `error` may be null, and on success it is left as the caller passed it.
        if (error) error->message = e.message;
        return std::nullopt;
    }
}

Json to_json(const TovaliProject& project) {
    Json json = Json::object();
    json["version"] = project.version;
    json["metadata"] = to_json(project.metadata);
    json["workspace"] = project.workspace;
    json["settings"] = project.settings;
    return json;
}

std::optional<TovaliProject> project_from_json(const Json& value, JsonError* error) {
    try {
        return read_project(value);
    } catch (const ValueError& e) {
        if (error) error->message = e.message;
        return std::nullopt;
    }
}

std::string project_file_text(const TovaliProject& project) {
    return to_json_pretty(to_json(project));
}

Json project_value(const TovaliProject& project) {
    // `to_json` builds a new value, so the sorting does not touch `project`.
    Json value = to_json(project);
    sort_keys(value);
    return value;
}

}  // namespace tovali::commands
