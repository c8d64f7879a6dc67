/*
 * Checks the built-in wizard data, its JSON form, and the commands that serve it, store custom
 * wizards and ask for file names. The data tests call the template getters directly and flatten
 * block lists with `chain`, so that a whole rule compares as one string. The fixture tests go
 * through `call` with JSON arguments and compare the reply body, which is JSON on success and bare
 * text on failure. Dialogs are answered from a script that also records what was asked. In the
 * file test the export cases must run before the import cases, which read back a file written
 * there.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "commands/app_state.h"
#include "dispatch_fixtures.h"
#include "io/file_io.h"
#include "main/worker_pool.h"
#include "modules/wizard/wizard.h"
#include "project_fixtures.h"

namespace tovali {
namespace {

using modules::wizard::WizardBlock;
using modules::wizard::WizardTemplate;
using testing_support::read_bytes;
using testing_support::ScriptedPlatform;
using testing_support::TempFolder;
using testing_support::write_bytes;

// Adds a scratch folder to what the dispatch fixture offers. googletest constructs a new fixture
// object for each TEST_F, so the folder, the scripted answers and the recorded questions start
// afresh in every test.
class WizardTest : public testing_support::DispatchTest {
  protected:
    TempFolder folder;
};

// Calls the getters without going through the command, so the data tests do not depend on how the
// command picks a locale. Anything but "en" and "fr" falls through to the Japanese set, which is
// what the "ja" rows rely on.
std::vector<WizardTemplate> built_in(const std::string& locale) {
    if (locale == "en") return modules::wizard::get_wizard_templates_en();
    if (locale == "fr") return modules::wizard::get_wizard_templates_fr();
    return modules::wizard::get_wizard_templates();
}

// "type" or "type=text" per block, joined by spaces.
std::string chain(const std::vector<WizardBlock>& blocks) {
    // An absent text prints the type alone, while an empty one would print "type=", so the two
    // stay apart. `value_from_step` does not show up in the result, and a test that cares about it
    // must look at it separately.
    std::string text;
    for (const WizardBlock& block : blocks) {
        if (!text.empty()) text += ' ';
        text += block.block_type;
        if (block.default_value) text += "=" + *block.default_value;
    }
    return text;
}

// The nine built-in wizards, each with its shape and a few of its exact texts; a row fails
// on a wizard left out, moved, cut short or mistyped.
TEST(Wizards, EveryBuiltInWizard) {
    // What is expected of one wizard. The texts are spot checks, while `rule_sizes` and `fallback`
    // pin down the structure.
    struct Row {
        std::string locale;
        // Place of the wizard in the set that `built_in` returns, from 0, so a reordered set fails
        // too.
        std::size_t index;
        std::string id, name, icon;
        std::string second_step;              // the first step is `target` in every wizard
        // The length of this list is also the expected number of rules. The French rows list three
        // sizes where the others list nine, although each wizard's two steps offer three options
        // each.
        std::vector<std::size_t> rule_sizes;  // blocks per rule, in rule order
        std::string last_option;              // label, description and icon of option 3 of step 2
        std::string fallback;
    };
    const std::vector<Row> rows = {
        {"ja",
         0,
         "analyze_ja",
         "分析ウィザード",
         "🔍",
         "method",
         {5, 3, 5, 5, 3, 5, 5, 3, 5},
         "比較分析|他との違いを分析|⚖\uFE0F",
         "tovali_noun=対象 tovali_particle_wo tovali_verb_analyze"},
        {"ja",
         1,
         "translate_ja",
         "翻訳ウィザード",
         "🌐",
         "language",
         {5, 5, 5, 5, 5, 5, 5, 5, 5},
         "中国語|日本語→中国語|🇨🇳",
         "tovali_noun=テキスト tovali_particle_wo tovali_verb_translate"},
        {"ja",
         2,
         "summary_ja",
         "要約ウィザード",
         "📋",
         "format",
         {5, 5, 5, 5, 5, 5, 5, 5, 5},
         "箇条書き|ポイントを箇条書きで|📌",
         "tovali_noun=内容 tovali_particle_wo tovali_verb_summarize"},
        {"en",
         0,
         "analyze_en",
         "Analysis Wizard",
         "🔍",
         "method",
         {6, 4, 4, 6, 4, 4, 6, 4, 4},
         "Comparison|Compare differences|⚖\uFE0F",
         "tovali_article_please tovali_verb_custom=analyze tovali_article_the tovali_noun=target"},
        {"en",
         1,
         "translate_en",
         "Translation Wizard",
         "🌐",
         "language",
         {6, 6, 6, 6, 6, 6, 6, 6, 6},
         "Spanish|English to Spanish|🇪🇸",
         "tovali_article_please tovali_verb_custom=translate tovali_article_the tovali_noun=text"},
        {"en",
         2,
         "summary_en",
         "Summary Wizard",
         "📋",
         "format",
         {5, 6, 6, 5, 6, 6, 5, 6, 6},
         "Bullet Points|Key points as bullet list|📌",
         "tovali_article_please tovali_verb_custom=summarize tovali_article_the "
         "tovali_noun=content"},
        {"fr",
         0,
         "analyze_fr",
         "Assistant d'analyse",
         "🔍",
         "method",
         {6, 4, 4},
         "Comparaison|Comparer les différences|⚖\uFE0F",
         "tovali_article_please tovali_verb_custom=analyser tovali_article_the tovali_noun=cible"},
        {"fr",
         1,
         "translate_fr",
         "Assistant de traduction",
         "🌐",
         "language",
         {6, 6, 6},
         "Espagnol|Français vers espagnol|🇪🇸",
         "tovali_article_please tovali_verb_custom=traduire tovali_article_the tovali_noun=texte"},
        {"fr",
         2,
         "summary_fr",
         "Assistant de résumé",
         "📋",
         "format",
         {5, 6, 6},
         "Points clés|Liste à puces|📌",
         "tovali_article_please tovali_verb_custom=résumer tovali_article_the "
         "tovali_noun=contenu"},
    };
    for (const Row& row : rows) {
        std::vector<WizardTemplate> set = built_in(row.locale);
        // Fatal, because the next line indexes the set without a bounds check. It also ends the
        // whole test, so the rows after a set of the wrong size are not checked.
        ASSERT_EQ(set.size(), 3u) << row.locale;
        const WizardTemplate& wizard = set[row.index];
        // Adds the wizard's id to every failure reported until the end of this turn of the loop,
        // so the checks below need not name it.
        SCOPED_TRACE(row.id);
        EXPECT_EQ(wizard.id, row.id);
        EXPECT_EQ(wizard.name, row.name);
        EXPECT_EQ(wizard.icon, row.icon);
        ASSERT_EQ(wizard.steps.size(), 2u);
        EXPECT_EQ(wizard.steps[0].id, "target");
        EXPECT_EQ(wizard.steps[1].id, row.second_step);
        // `at` throws if there are fewer than three options, and googletest reports that as a
        // failure. The explicit size check comes only further down.
        const auto& last = wizard.steps[1].options.at(2);
        // A missing description or icon becomes "-", so it shows in the failure text instead of an
        // empty optional being read.
        EXPECT_EQ(last.label + "|" + last.description.value_or("-") + "|" + last.icon.value_or("-"),
                  row.last_option);
        std::vector<std::size_t> sizes;
        for (const auto& rule : wizard.block_rules) sizes.push_back(rule.blocks.size());
        // Comparing whole vectors catches a missing rule, an extra rule and two rules of different
        // size that changed places.
        EXPECT_EQ(sizes, row.rule_sizes);
        EXPECT_EQ(chain(wizard.fallback_blocks), row.fallback);

        // What holds throughout the sets.
        std::set<std::map<std::string, std::string>> answered;
        for (const auto& step : wizard.steps) {
            EXPECT_EQ(step.input_type, modules::wizard::WizardInputType::radio);
            EXPECT_TRUE(step.required);
            ASSERT_EQ(step.options.size(), 3u);
            for (const auto& option : step.options) {
                EXPECT_TRUE(option.description && option.icon) << option.value;
            }
        }
        for (const auto& rule : wizard.block_rules) {
            // Exactly two conditions, together with both names on the next line, means that no
            // rule can carry a third key or leave a step out.
            ASSERT_EQ(rule.conditions.size(), 2u);
            EXPECT_TRUE(rule.conditions.count("target") && rule.conditions.count(row.second_step));
            // `insert` reports false in `second` when an equal set of conditions is already there.
            // This keeps at most one rule for each pair of answers, so the order of the rules
            // cannot decide which one applies.
            EXPECT_TRUE(answered.insert(rule.conditions).second) << "two rules for one pair";
        }
        // The fallback blocks are appended to a copy of each rule's blocks so that both pass
        // through the same checks. They are tested again for every rule, which costs nothing but
        // time.
        for (const auto& rule : wizard.block_rules) {
            std::vector<WizardBlock> blocks = rule.blocks;
            blocks.insert(blocks.end(), wizard.fallback_blocks.begin(),
                          wizard.fallback_blocks.end());
            for (const WizardBlock& block : blocks) {
                // Only blocks with a text field carry a text.
                bool has_text = block.block_type == "tovali_noun" ||
                                block.block_type == "tovali_other" ||
                                block.block_type == "tovali_verb_custom";
                // Comparing the two booleans tests both directions: a noun without a text fails,
                // and so does a particle that carries one.
                EXPECT_EQ(block.default_value.has_value(), has_text) << block.block_type;
                // The built-in sets spell out all their texts. A block that takes its text from a
                // step appears only in the hand-made wizard of JsonForm.
                EXPECT_FALSE(block.value_from_step);
            }
        }
    }
}

// A few whole chains, compared with the rule they come from.
TEST(Wizards, RuleChains) {
    // One rule, found by its position, with its conditions and blocks written out in full. These
    // rows catch wrong words that the block counts above would let through.
    struct Row {
        std::string locale;
        // Both count from 0. For example, "ja", 2, 8 is the ninth and last rule of the third
        // Japanese wizard, and its five blocks agree with the last entry of that wizard's
        // `rule_sizes`.
        std::size_t wizard, rule;
        std::string conditions;  // "target=…,second=…"
        std::string blocks;
    };
    const std::vector<Row> rows = {
        {"ja", 1, 5, "language=zh,target=text",
         "tovali_noun=テキスト tovali_particle_wo tovali_noun=中国語 tovali_particle_ni "
         "tovali_verb_translate"},
        {"ja", 2, 8, "format=bullets,target=meeting",
         "tovali_noun=議事録 tovali_particle_wo tovali_noun=箇条書き tovali_particle_de "
         "tovali_verb_summarize"},
        {"en", 2, 6, "format=brief,target=meeting",
         "tovali_article_please tovali_verb_custom=summarize tovali_article_the "
         "tovali_noun=meeting notes tovali_noun=briefly"},
        {"en", 1, 0, "language=ja,target=document",
         "tovali_article_please tovali_verb_custom=translate tovali_article_the "
         "tovali_noun=document tovali_other=to tovali_noun=Japanese"},
        {"fr", 2, 2, "format=bullets,target=article",
         "tovali_article_please tovali_verb_custom=résumer tovali_article_the "
         "tovali_noun=article tovali_other=en tovali_noun=points clés"},
        {"fr", 0, 2, "method=comparison,target=document",
         "tovali_article_please tovali_verb_custom=comparer tovali_article_the "
         "tovali_noun=document"},
    };
    for (const Row& row : rows) {
        // The set needs a name of its own: `rule` refers into it, and would dangle if `built_in`
        // were called inside the next expression.
        const std::vector<WizardTemplate> set = built_in(row.locale);
        const auto& rule = set.at(row.wizard).block_rules.at(row.rule);
        std::string conditions;
        // The conditions are a std::map, so they come out sorted by key and not in step order.
        // "format", "language" and "method" all sort before "target", which is why `target` stands
        // last in the rows although it is the first step.
        for (const auto& [step, value] : rule.conditions) {
            conditions += (conditions.empty() ? "" : ",") + step + "=" + value;
        }
        EXPECT_EQ(conditions, row.conditions) << row.locale << row.wizard << row.rule;
        EXPECT_EQ(chain(rule.blocks), row.blocks) << row.locale << row.wizard << row.rule;
    }
}

// The JSON form: keys in field order, absent optional texts left out (never null),
// `required` always written.
TEST(Wizards, JsonForm) {
    using namespace modules::wizard;
    // The braces fill the fields by position, so this value also depends on the order in which the
    // structs declare them. It covers what the built-in sets lack: a text input step, a step that
    // is not required, a rule without conditions and a block with `value_from_step`.
    WizardTemplate wizard{
        "w",
        "N",
        "D",
        "I",
        {{"s",
          "T",
          "",
          WizardInputType::textinput,
          {{"v", "L", std::nullopt, std::nullopt}},
          false}},
        {{{}, {{"tovali_noun", std::nullopt, "s"}}}},
        {{"tovali_other", "x", std::nullopt}},
    };
    // The whole text is compared because key order and omissions are part of the form. The step's
    // empty description is still written as "", since only absent optionals are dropped, and the
    // empty conditions become {} and not null.
    EXPECT_EQ(to_json_compact(to_json(wizard)),
              R"({"id":"w","name":"N","description":"D","icon":"I","steps":[{"id":"s",)"
              R"("title":"T","description":"","input_type":"textinput","options":[{"value":"v",)"
              R"("label":"L"}],"required":false}],"block_rules":[{"conditions":{},"blocks":[)"
              R"({"block_type":"tovali_noun","value_from_step":"s"}]}],"fallback_blocks":[)"
              R"({"block_type":"tovali_other","default_value":"x"}]})");
    // The third name, "textinput", is already covered by the text compared above.
    EXPECT_EQ(input_type_name(WizardInputType::select), "select");
    EXPECT_EQ(input_type_name(WizardInputType::radio), "radio");

    // A built-in wizard as the page receives it.
    Json first = to_json(get_wizard_templates().at(0));
    EXPECT_EQ(to_json_compact(first["steps"][0]["options"][0]),
              R"({"value":"document","label":"ドキュメント","description":"文書やレポートを分析",)"
              R"("icon":"📄"})");
    // This is the rule of three blocks that the second entry of `rule_sizes` announces for this
    // wizard. The particle and verb blocks show that a block without a text has no `default_value`
    // key at all.
    EXPECT_EQ(to_json_compact(first["block_rules"][1]),
              R"({"conditions":{"method":"summary","target":"document"},"blocks":[)"
              R"({"block_type":"tovali_noun","default_value":"ドキュメント"},)"
              R"({"block_type":"tovali_particle_wo"},{"block_type":"tovali_verb_summarize"}]})");
    // Collects the keys in the order they are stored. A JSON type that sorts its keys would put
    // "description" first and fail here.
    std::vector<std::string> keys;
    for (const auto& member : first["steps"][0].items()) keys.push_back(member.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "title", "description", "input_type", "options",
                                              "required"}));
}

// Only exactly "en" and "fr" pick their sets; every call builds the same data.
TEST_F(WizardTest, LocaleChoosesTheSet) {
    // Argument object and id of the first wizard expected. A missing key, null and any near miss
    // all end at the Japanese set: case is not folded, a region is not cut off and spaces are not
    // trimmed.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"{}", "analyze_ja"},
        {R"({"locale":null})", "analyze_ja"},
        {R"({"locale":"ja"})", "analyze_ja"},
        {R"({"locale":""})", "analyze_ja"},
        {R"({"locale":"EN"})", "analyze_ja"},
        {R"({"locale":"en-US"})", "analyze_ja"},
        {R"({"locale":"fr_FR"})", "analyze_ja"},
        {R"({"locale":"de"})", "analyze_ja"},
        {R"({"locale":" en"})", "analyze_ja"},
        {R"({"locale":"en"})", "analyze_en"},
        {R"({"locale":"fr"})", "analyze_fr"},
    };
    for (const auto& [args, first] : rows) {
        Reply reply = call("get_wizard_templates", args);
        // Checked before the body is parsed, because a failure answers with bare text, which the
        // dereference on the next line could not handle.
        ASSERT_TRUE(reply.ok) << args;
        Json set = *parse_json(reply.body);
        ASSERT_EQ(set.size(), 3u);
        EXPECT_EQ(set[0]["id"], first) << args;
        // The last three characters are the underscore and the language: "analyze_ja" gives "_ja",
        // so the second wizard must be "translate_ja".
        std::string suffix = first.substr(first.size() - 3);
        EXPECT_EQ(set[1]["id"], "translate" + suffix);
        EXPECT_EQ(set[2]["id"], "summary" + suffix);
        // A second call must give the same bytes, which would catch a set that grows or changes
        // between calls.
        EXPECT_EQ(call("get_wizard_templates", args).body, reply.body);
    }
    // null counts as no locale, as the rows show, but a value of another type is refused and does
    // not fall back to Japanese.
    Reply refused = call("get_wizard_templates", R"({"locale":5})");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.body,
              "invalid args `locale` for command `get_wizard_templates`: invalid type: integer "
              "`5`, expected a string");
}

// The file commands move the text unchanged and fail with their own texts.
TEST_F(WizardTest, FileCommands) {
    // Line breaks, indentation and characters outside ASCII are there so that any reformatting or
    // re-encoding on the way would change the bytes.
    const std::string text = "{\n  \"version\": 1,\n  \"wizards\": [\"メール 📧\"]\n}";
    std::filesystem::create_directory(folder.file("folder.json"));
    // 0xE9 is é in Latin-1, but in UTF-8 it opens a three-byte sequence. With nothing after it the
    // file is not valid UTF-8.
    write_bytes(folder.file("latin1.json"), "caf\xE9");
    write_bytes(folder.file("bom.json"), "\xEF\xBB\xBF[]");
    // The target comes first and the link second. "gone.json" is not created, so the link exists
    // but leads nowhere.
    std::filesystem::create_symlink(folder.file("gone.json"), folder.file("dangling.json"));
    // A relative target is resolved from the folder the link is in, so this link points at itself
    // and opening it fails with "Too many levels of symbolic links".
    std::filesystem::create_symlink("loop.json", folder.file("loop.json"));
    // Wizard files take kilobytes: the page is never handed megabytes.
    const std::string at_limit =
        text + std::string(commands::kMaxSmallFileBytes - text.size(), ' ');
    // Padded with spaces to exactly the limit, which must still be accepted. The next file is one
    // byte longer: 4 MiB is 4194304 bytes, and the refusal expected below reports 4194305.
    write_bytes(folder.file("limit.json"), at_limit);
    write_bytes(folder.file("over.json"), at_limit + " ");

    struct ExportRow {
        std::string name;
        std::string failure;  // empty: written
    };
    const std::vector<ExportRow> exports = {
        // Neither the extension nor the content is tested.
        {"w.json", ""},
        {"wizards.txt", ""},
        {"no-folder/w.json", "Failed to write wizard file: No such file or directory (os error 2)"},
        {"folder.json", "Failed to write wizard file: Is a directory (os error 21)"},
    };
    for (const ExportRow& row : exports) {
        Json args = {{"path", folder.file(row.name)}, {"data", text}};
        Reply reply = call("export_custom_wizards", to_json_compact(args));
        EXPECT_EQ(reply.ok, row.failure.empty()) << row.name;
        // An export has nothing to return, so its success answer is the JSON word null, while a
        // failure is the bare message.
        EXPECT_EQ(reply.body, row.failure.empty() ? "null" : row.failure) << row.name;
        if (row.failure.empty()) EXPECT_EQ(read_bytes(folder.file(row.name)), text);
    }

    struct ImportRow {
        std::string name;
        std::string answer;  // the text, or the failure; "{path}" stands for the path sent
        bool ok;
    };
    // "w.json" is the file the export loop has just written, so this row closes the round trip and
    // would fail if the loops changed places.
    const std::vector<ImportRow> imports = {
        {"w.json", text, true},
        // The text is not parsed: a byte order mark reaches the page, which refuses it.
        {"bom.json", "\xEF\xBB\xBF[]", true},
        {"missing.json", "File not found: {path}", false},
        {"dangling.json", "File not found: {path}", false},
        // A loop of links is there, just not readable: it is no missing file.
        {"loop.json", "Failed to read wizard file: Too many levels of symbolic links (os error 40)",
         false},
        {"limit.json", at_limit, true},
        {"over.json", "Failed to read wizard file: the file is larger than 4 MiB (4194305 bytes)",
         false},
        {"folder.json", "Failed to read wizard file: Is a directory (os error 21)", false},
        {"latin1.json", "Failed to read wizard file: stream did not contain valid UTF-8", false},
    };
    for (const ImportRow& row : imports) {
        std::string path = folder.file(row.name);
        Reply reply = call("import_custom_wizards", to_json_compact(Json{{"path", path}}));
        std::string expected = row.answer;
        // The 6 is the length of "{path}". Rows without the placeholder are compared as they
        // stand.
        if (auto at = expected.find("{path}"); at != std::string::npos) {
            expected.replace(at, 6, path);
        }
        EXPECT_EQ(reply.ok, row.ok) << row.name;
        // On success the body is a JSON string holding the file's text, so it is parsed once and
        // stays a string even when the text is itself JSON. The failure message is wrapped in Json
        // only to give both branches the same type.
        EXPECT_EQ(row.ok ? Json(*parse_json(reply.body)) : Json(reply.body), Json(expected))
            << row.name;
    }

    Reply missing = call("export_custom_wizards", R"({"path":"x.json"})");
    EXPECT_EQ(missing.body,
              "invalid args `data` for command `export_custom_wizards`: command "
              "export_custom_wizards missing required key data");
}

TEST_F(WizardTest, FileDialogs) {
    // One choice in the save dialog and the reply body it must lead to. The body is JSON, so a
    // path appears in quotes and a cancel as null.
    struct Row {
        std::optional<std::string> chosen;  // nullopt: cancelled
        std::string answer;
    };
    // Only the end of the name decides: "mine.json.bak" contains .json but does not end in it, so
    // it becomes "mine.json.bak.json".
    const std::vector<Row> rows = {
        {std::nullopt, "null"},
        {"/d/custom-wizards.json", R"("/d/custom-wizards.json")"},
        // The extension is appended when missing; any letter case counts as present.
        {"/d/mine", R"("/d/mine.json")"},
        {"/d/MINE.JSON", R"("/d/MINE.JSON")"},
        {"/d/mine.Json", R"("/d/mine.Json")"},
        {"/d/mine.json.bak", R"("/d/mine.json.bak.json")"},
        {"/d/mine.tovali", R"("/d/mine.tovali.json")"},
    };
    for (const Row& row : rows) {
        // Replaces the script for each row, with one answer for the one dialog the row opens.
        platform.answers = {row.chosen};
        Reply reply = call("show_wizard_export_dialog", R"({"defaultName":"custom-wizards.json"})");
        EXPECT_TRUE(reply.ok);
        EXPECT_EQ(reply.body, row.answer) << row.chosen.value_or("cancel");
        // The record holds the kind of dialog, its title, the suggested name, the filter's name
        // and its extension. For the import dialog further down, the suggested name is empty.
        EXPECT_EQ(platform.asked.back(),
                  "save|Export Custom Wizards|custom-wizards.json|Wizard JSON|json");
    }

    // Appending names an existing file the dialog did not ask about: asked, and a refusal
    // answers like a cancel.
    write_bytes(folder.file("mine.json"), "[]");
    // The user picks "mine", which does not exist, but the command would answer "mine.json", which
    // does. The dialog cannot have warned about a name it never saw.
    platform.answers = {folder.file("mine")};
    platform.confirm_answer = false;
    EXPECT_EQ(call("show_wizard_export_dialog", R"({"defaultName":"x.json"})").body, "null");
    // The list covers the whole test, so a count of one also shows that none of the rows above led
    // to a confirmation.
    EXPECT_EQ(platform.confirms.size(), 1u);

    // The import dialog answers any chosen path unchanged.
    platform.answers = {"/d/notes.txt", std::nullopt};
    // No extension is appended here: the path names a file to be read, and changing it would point
    // to another one.
    EXPECT_EQ(call("show_wizard_import_dialog", "{}").body, R"("/d/notes.txt")");
    EXPECT_EQ(platform.asked.back(), "open|Import Custom Wizards||Wizard JSON|json");
    EXPECT_EQ(call("show_wizard_import_dialog", "{}").body, "null");
}

}  // namespace
}  // namespace tovali
