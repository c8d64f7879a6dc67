// Wizards: a few multiple-choice questions (steps) whose answers pick a chain of blocks for
// the block editor. The built-in wizards are fixed data, one set of three per language; the
// page keeps the user's own wizards in the same shape.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace tovali::modules::wizard {

// How a step is answered. The page offers every step as a choice of one of its options.
enum class WizardInputType { select, radio, textinput };

// One choice of a step.
struct WizardOption {
    std::string value;  // recorded as the step's answer; rule conditions compare with it
    std::string label;
    std::optional<std::string> description;
    std::optional<std::string> icon;
};

// One question.
struct WizardStep {
    std::string id;  // the key of the answer; rule conditions name steps by it
    std::string title;
    std::string description;
    WizardInputType input_type = WizardInputType::radio;
    std::vector<WizardOption> options;
    bool required = true;
};

// One block to create.
struct WizardBlock {
    std::string block_type;                      // a block type of the editor
    std::optional<std::string> default_value;    // put into the block's text field
    std::optional<std::string> value_from_step;  // carried, not read by the runner
};

// Matches when every condition's step was answered with exactly its value.
struct WizardBlockRule {
    // Step id to option value. Readers look members up by step id, so their order in the
    // JSON form carries no meaning; this map writes them sorted.
    std::map<std::string, std::string> conditions;
    std::vector<WizardBlock> blocks;
};

struct WizardTemplate {
    std::string id;  // the built-in ids end with their language code
    std::string name;
    std::string description;
    std::string icon;
    std::vector<WizardStep> steps;             // asked in order
    std::vector<WizardBlockRule> block_rules;  // the first that matches gives the blocks
    std::vector<WizardBlock> fallback_blocks;  // when no rule matches
};

// "select", "radio", "textinput".
std::string_view input_type_name(WizardInputType type);

// JSON objects with snake_case keys in field order; absent optional texts are left out.
Json to_json(WizardInputType type);
Json to_json(const WizardOption& option);
Json to_json(const WizardStep& step);
Json to_json(const WizardBlock& block);
Json to_json(const WizardBlockRule& rule);
Json to_json(const WizardTemplate& wizard);

// The built-in wizards, built anew on every call: Japanese, English and French.
std::vector<WizardTemplate> get_wizard_templates();
std::vector<WizardTemplate> get_wizard_templates_en();
std::vector<WizardTemplate> get_wizard_templates_fr();

}  // namespace tovali::modules::wizard
