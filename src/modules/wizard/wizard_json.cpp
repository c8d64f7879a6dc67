/*
 * Turns a wizard into a JSON tree from the outside in: the template converts its steps, rules and
 * fallback blocks through array_of, which calls the to_json overload for each item. Vector order
 * is kept throughout, which matters for the block rules because the first match wins.
 */
#include "modules/wizard/wizard.h"

namespace tovali::modules::wizard {

namespace {

// The overload is chosen by the element type, so a new element type needs its own to_json declared
// in the header. An empty vector gives an empty array, so the key is still written.
template <typename T>
Json array_of(const std::vector<T>& items) {
    Json json = Json::array();
    for (const T& item : items) json.push_back(to_json(item));
    return json;
}

}  // namespace

std::string_view input_type_name(WizardInputType type) {
    switch (type) {
        case WizardInputType::select:
            return "select";
        case WizardInputType::radio:
            return "radio";
        case WizardInputType::textinput:
            return "textinput";
    }
    // Reached only by a value outside the enumeration; it gives the same type that a WizardStep
    // has by default.
    return "radio";
}

Json to_json(WizardInputType type) {
    return input_type_name(type);
}

Json to_json(const WizardOption& option) {
    Json json = json_record(4);
    json["value"] = option.value;
    json["label"] = option.label;
    // Description and icon are independent: either key can be missing without the other.
    if (option.description) json["description"] = *option.description;
    if (option.icon) json["icon"] = *option.icon;
    return json;
}

Json to_json(const WizardStep& step) {
    Json json = json_record(6);
    json["id"] = step.id;
    json["title"] = step.title;
    json["description"] = step.description;
    json["input_type"] = to_json(step.input_type);
    json["options"] = array_of(step.options);
    json["required"] = step.required;
    return json;
}

Json to_json(const WizardBlock& block) {
    Json json = json_record(3);
    json["block_type"] = block.block_type;
    if (block.default_value) json["default_value"] = *block.default_value;
    if (block.value_from_step) json["value_from_step"] = *block.value_from_step;
    return json;
}

Json to_json(const WizardBlockRule& rule) {
    // The map hands out its entries sorted by step id, so a rule written as target, method is
    // stored as method, target. A rule without conditions gives an empty object.
    Json conditions = json_record(rule.conditions.size());
    for (const auto& [step, value] : rule.conditions) conditions[step] = value;
    Json json = json_record(2);
    json["conditions"] = std::move(conditions);
    json["blocks"] = array_of(rule.blocks);
    return json;
}

Json to_json(const WizardTemplate& wizard) {
    Json json = json_record(7);
    json["id"] = wizard.id;
    json["name"] = wizard.name;
    json["description"] = wizard.description;
    json["icon"] = wizard.icon;
    json["steps"] = array_of(wizard.steps);
    json["block_rules"] = array_of(wizard.block_rules);
    json["fallback_blocks"] = array_of(wizard.fallback_blocks);
    return json;
}

}  // namespace tovali::modules::wizard
