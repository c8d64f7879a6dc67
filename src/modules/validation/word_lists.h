// The fixed word lists of the three classifiers.
#pragma once

#include <span>
#include <string_view>

namespace tovali::modules::validation::word_lists {

// Japanese: one-character particles (3 bytes each), two-character particles (6 bytes),
// the marks that are punctuation, and verb forms of 12 and 15 bytes.
extern const std::span<const std::string_view> ja_particles_short;
extern const std::span<const std::string_view> ja_particles_long;
extern const std::span<const std::string_view> ja_punctuation;
extern const std::span<const std::string_view> ja_ascii_punctuation;
extern const std::span<const std::string_view> ja_verbs_12;
extern const std::span<const std::string_view> ja_verbs_15;
extern const std::span<const std::string_view> ja_verb_endings;

// English, compared with the lower-cased word.
extern const std::span<const std::string_view> en_articles;
extern const std::string_view en_please;
extern const std::span<const std::string_view> en_verbs;
extern const std::span<const std::string_view> en_prepositions;

// French, compared with the lower-cased word.
extern const std::span<const std::string_view> fr_articles;
extern const std::string_view fr_please;
extern const std::span<const std::string_view> fr_verbs;
extern const std::span<const std::string_view> fr_prepositions;

// The one-byte marks that are punctuation in English and French, compared as written.
extern const std::span<const std::string_view> western_punctuation;

// True when `word` equals one entry of `list`, byte for byte.
bool contains(std::span<const std::string_view> list, std::string_view word);

}  // namespace tovali::modules::validation::word_lists
