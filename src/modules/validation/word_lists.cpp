/*
 * Holds the word lists as compile-time arrays in an unnamed namespace and publishes them as spans
 * of string views. The spans own nothing, but the arrays and the literals behind them last for the
 * whole program, so callers may keep them. A lookup passes one of these spans to contains, which
 * compares whole words byte for byte.
 */
#include "modules/validation/word_lists.h"

#include <array>

namespace tovali::modules::validation::word_lists {

namespace {

using namespace std::string_view_literals;

// Japanese.
constexpr std::array kJaParticlesShort = {"が"sv, "を"sv, "に"sv, "で"sv, "と"sv, "へ"sv, "の"sv,
                                          "も"sv, "は"sv, "や"sv, "か"sv, "ね"sv, "よ"sv, "わ"sv};
constexpr std::array kJaParticlesLong = {"から"sv, "まで"sv, "より"sv};
// Full-width marks, 3 bytes each in UTF-8; the ASCII "!" and "?" are different bytes and do not
// match them.
constexpr std::array kJaPunctuation = {"、"sv, "。"sv, "！"sv, "？"sv};
// A subset of kWesternPunctuation: the ASCII marks "!", ".", ":", ";" and "?" are listed there but
// not here.
constexpr std::array kJaAsciiPunctuation = {"\""sv, "&"sv, "'"sv, ","sv, "/"sv};
// Each entry is four characters of 3 bytes, 12 in all, and a new one must keep that length. All of
// them end in "して", which is also in kJaVerbEndings.
constexpr std::array kJaVerbs12 = {"分析して"sv, "要約して"sv, "翻訳して"sv, "作成して"sv,
                                   "削除して"sv, "更新して"sv, "検索して"sv, "表示して"sv,
                                   "保存して"sv, "送信して"sv, "受信して"sv};
// Five characters, 15 bytes. It ends in neither entry of kJaVerbEndings.
constexpr std::array kJaVerbs15 = {"読み込んで"sv};
constexpr std::array kJaVerbEndings = {"して"sv, "する"sv};

// English.
constexpr std::array kEnArticles = {"a"sv,    "an"sv,    "the"sv,  "this"sv,
                                    "that"sv, "these"sv, "those"sv};
// Entries must be lower case, because the word is lower-cased before the comparison. Only these
// base forms match: "create" is found, "creates" is not.
constexpr std::array kEnVerbs = {
    "analyze"sv,  "summarize"sv, "translate"sv, "create"sv,   "generate"sv, "convert"sv,
    "delete"sv,   "update"sv,    "extract"sv,   "explain"sv,  "describe"sv, "teach"sv,
    "process"sv,  "find"sv,      "search"sv,    "show"sv,     "display"sv,  "list"sv,
    "get"sv,      "make"sv,      "write"sv,     "read"sv,     "check"sv,    "verify"sv,
    "validate"sv, "compare"sv,   "format"sv,    "optimize"sv, "review"sv,   "edit"sv};
// Words are compared whole, so "with" does not cover "without" and both are listed.
constexpr std::array kEnPrepositions = {"to"sv,      "in"sv,     "on"sv,    "at"sv,     "by"sv,
                                        "for"sv,     "with"sv,   "from"sv,  "into"sv,   "over"sv,
                                        "about"sv,   "under"sv,  "after"sv, "before"sv, "through"sv,
                                        "between"sv, "without"sv};

// French.
constexpr std::array kFrArticles = {"le"sv,  "la"sv,  "un"sv,  "ce"sv,  "les"sv,
                                    "une"sv, "des"sv, "ces"sv, "cet"sv, "cette"sv};
// Infinitives with their accents. The accents count in the comparison, so "creer" does not match
// "créer".
constexpr std::array kFrVerbs = {
    "analyser"sv,  "résumer"sv,   "traduire"sv, "créer"sv,     "générer"sv, "convertir"sv,
    "supprimer"sv, "mettre"sv,    "extraire"sv, "expliquer"sv, "décrire"sv, "enseigner"sv,
    "traiter"sv,   "trouver"sv,   "chercher"sv, "afficher"sv,  "lister"sv,  "obtenir"sv,
    "faire"sv,     "écrire"sv,    "lire"sv,     "vérifier"sv,  "valider"sv, "comparer"sv,
    "formater"sv,  "optimiser"sv, "réviser"sv,  "modifier"sv};
constexpr std::array kFrPrepositions = {"à"sv,    "de"sv,   "en"sv,   "par"sv,
                                        "sur"sv,  "avec"sv, "pour"sv, "dans"sv,
                                        "vers"sv, "sous"sv, "sans"sv, "entre"sv};

constexpr std::array kWesternPunctuation = {"!"sv, "\""sv, "&"sv, "'"sv, ","sv,
                                            "."sv, "/"sv,  ":"sv, ";"sv, "?"sv};

// The array sizes are deduced from the entries, so these checks stop the build when a word is
// added or lost by accident. After an intended change the number here must change too. The lists
// not named in the three checks can change length unnoticed.
static_assert(kJaParticlesShort.size() == 14 && kJaVerbs12.size() == 11);
static_assert(kEnVerbs.size() == 30 && kEnPrepositions.size() == 17);
static_assert(kFrVerbs.size() == 28 && kFrPrepositions.size() == 12);

}  // namespace

// constinit requires initialization at compile time, so these spans are already usable while
// globals of other source files are being constructed. The extern declarations in the header give
// these const objects external linkage; without them each would be private to this file.
constinit const std::span<const std::string_view> ja_particles_short = kJaParticlesShort;
constinit const std::span<const std::string_view> ja_particles_long = kJaParticlesLong;
constinit const std::span<const std::string_view> ja_punctuation = kJaPunctuation;
constinit const std::span<const std::string_view> ja_ascii_punctuation = kJaAsciiPunctuation;
constinit const std::span<const std::string_view> ja_verbs_12 = kJaVerbs12;
constinit const std::span<const std::string_view> ja_verbs_15 = kJaVerbs15;
constinit const std::span<const std::string_view> ja_verb_endings = kJaVerbEndings;

constinit const std::span<const std::string_view> en_articles = kEnArticles;
constinit const std::string_view en_please = "please";
constinit const std::span<const std::string_view> en_verbs = kEnVerbs;
constinit const std::span<const std::string_view> en_prepositions = kEnPrepositions;

constinit const std::span<const std::string_view> fr_articles = kFrArticles;
constinit const std::string_view fr_please = "veuillez";
constinit const std::span<const std::string_view> fr_verbs = kFrVerbs;
constinit const std::span<const std::string_view> fr_prepositions = kFrPrepositions;

constinit const std::span<const std::string_view> western_punctuation = kWesternPunctuation;

// A linear scan from the front, cheap for lists of at most 30 entries. Neither the order of a list
// nor a duplicate in it affects the answer, and an empty list gives false.
bool contains(std::span<const std::string_view> list, std::string_view word) {
    for (std::string_view entry : list) {
        if (entry == word) return true;
    }
    return false;
}

}  // namespace tovali::modules::validation::word_lists
