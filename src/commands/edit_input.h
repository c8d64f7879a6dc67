// The Zerv text that the per-edit commands take (prompt, validation, patterns).
#pragma once

#include <cstddef>
#include <string>

#include "json/command_args.h"

namespace tovali::commands {

// These commands run on the window's thread at every edit, and their time and answers grow
// with the text, so the text is bounded. The bound is far above any chain the editor can
// build (100 blocks, a text field takes at most 500 characters: about 150 KB at worst), so
// only text that did not come from the editor is refused. The page keeps the same number
// (EDIT_INPUT_MAX_BYTES in res/js/main.js) to say so in the preview in its own words.
inline constexpr std::size_t kMaxEditInputBytes = 512 * 1024;

// The text under `key`; fails the call when it is longer than `kMaxEditInputBytes`.
std::string edit_input_argument(const CommandArgs& args, const char* key);

}  // namespace tovali::commands
