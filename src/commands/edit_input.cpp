/*
 * Bounds the edit text by bytes, not characters: exactly 524288 bytes pass, one more fails the
 * call with both sizes named.
 */
#include "commands/edit_input.h"

namespace tovali::commands {

std::string edit_input_argument(const CommandArgs& args, const char* key) {
    std::string text = args.text(key);
    if (text.size() > kMaxEditInputBytes) {
        args.fail(key, "the text is too long: " + std::to_string(text.size()) + " bytes, at most " +
                           std::to_string(kMaxEditInputBytes));
    }
    return text;
}

}  // namespace tovali::commands
