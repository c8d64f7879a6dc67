/*
 * Records findings into a result and writes that result as JSON in two ways. One path builds a
 * Json tree from the nested to_json overloads, the other appends text straight to a string. Both
 * take the enum names from the same name functions, but each spells out its keys and their order
 * by itself, so a field added to one path has to be added at the same place in the other.
 */
#include "modules/validation/validation_result.h"

#include <array>
#include <utility>

namespace tovali::modules::validation {

// The flag only ever goes from true to false here, so a later warning cannot make a result valid
// again. One error and two warnings give is_valid false, error_count 1, warning_count 2 and three
// entries in errors.
void add_finding(ValidationResult& result, ValidationError finding) {
    if (finding.severity == Severity::error) {
        result.is_valid = false;
        ++result.error_count;
    } else {
        ++result.warning_count;
    }
    // The move comes last because the severity is read from the same object above.
    result.errors.push_back(std::move(finding));
}

// Whatever is not error is named "warning", so a further severity would need its own case here.
std::string_view severity_name(Severity severity) {
    return severity == Severity::error ? "error" : "warning";
}

std::string_view autofix_action_type_name(AutoFixActionType type) {
    return type == AutoFixActionType::insert_before ? "insert_before" : "insert_after";
}

// The enumerator's number is the index into the table, so PleasePosition, number 12, picks the
// thirteenth name. A new code must be added at the same place in both lists and the size 15
// raised; at() throws std::out_of_range for a number past the end.
std::string_view validation_error_code_name(ValidationErrorCode code) {
    // In the order of the enumeration.
    static constexpr std::array<std::string_view, 15> kNames = {
        "ParticleWithoutNoun",  "ConsecutiveParticles",   "VerbNotAtEnd",
        "ConsecutiveNouns",     "MissingSubject",         "MissingObject",
        "ToutenAfterWo",        "ToutenNotAfterParticle", "KutenNotAfterVerb",
        "ArticleNotBeforeNoun", "ConsecutiveArticles",    "PrepositionWithoutObject",
        "PleasePosition",       "PeriodNotAtEnd",         "MissingVerb",
    };
    return kNames.at(static_cast<std::size_t>(code));
}

Json to_json(const AutoFixAction& action) {
    Json json = json_record(4);
    json["actionType"] = autofix_action_type_name(action.action_type);
    json["blockType"] = action.block_type;
    json["targetPosition"] = action.target_position;
    json["label"] = action.label;
    return json;
}

Json to_json(const ValidationError& error) {
    Json json = json_record(6);
    json["code"] = validation_error_code_name(error.code);
    json["message"] = error.message;
    json["position"] = error.position;
    json["severity"] = severity_name(error.severity);
    // An unset optional leaves its key out altogether; no null is written for it.
    if (error.suggestion) json["suggestion"] = *error.suggestion;
    if (error.autofix) json["autofix"] = to_json(*error.autofix);
    return json;
}

Json to_json(const ValidationResult& result) {
    Json errors = Json::array();
    for (const ValidationError& error : result.errors) errors.push_back(to_json(error));
    Json json = json_record(4);
    json["isValid"] = result.is_valid;
    json["errors"] = std::move(errors);
    json["errorCount"] = result.error_count;
    json["warningCount"] = result.warning_count;
    return json;
}

namespace {

// Writes the comma before the key, so it suits only members after the first; the first key of an
// object is written together with its opening brace.
void append_member(std::string& out, std::string_view key) {
    out += ',';
    append_json_string(out, key);
    out += ':';
}

void append_finding(std::string& out, const ValidationError& error) {
    out += "{\"code\":";
    append_json_string(out, validation_error_code_name(error.code));
    append_member(out, "message");
    append_json_string(out, error.message);
    append_member(out, "position");
    out += std::to_string(error.position);
    append_member(out, "severity");
    append_json_string(out, severity_name(error.severity));
    if (error.suggestion) {
        append_member(out, "suggestion");
        append_json_string(out, *error.suggestion);
    }
    if (const auto& fix = error.autofix) {
        append_member(out, "autofix");
        out += "{\"actionType\":";
        append_json_string(out, autofix_action_type_name(fix->action_type));
        append_member(out, "blockType");
        append_json_string(out, fix->block_type);
        append_member(out, "targetPosition");
        out += std::to_string(fix->target_position);
        append_member(out, "label");
        append_json_string(out, fix->label);
        out += '}';
    }
    out += '}';
}

}  // namespace

std::string to_json_text(const ValidationResult& result) {
    std::string out;
    // An estimate to save regrowth, not a limit: two findings reserve 128 + 640 = 768 bytes, and
    // longer texts still fit because the string grows.
    out.reserve(128 + 320 * result.errors.size());
    out += "{\"isValid\":";
    out += result.is_valid ? "true" : "false";
    out += ",\"errors\":[";
    for (std::size_t i = 0; i < result.errors.size(); ++i) {
        // The comma goes before each entry but the first, so no findings give an empty array.
        if (i > 0) out += ',';
        append_finding(out, result.errors[i]);
    }
    out += "],\"errorCount\":";
    out += std::to_string(result.error_count);
    out += ",\"warningCount\":";
    out += std::to_string(result.warning_count);
    out += '}';
    return out;
}

}  // namespace tovali::modules::validation
