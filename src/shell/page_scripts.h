// Scripts the shell puts into the application's pages before any page script runs.
#pragma once

namespace tovali::shell {

// Name of the script message handler that carries the page's calls.
inline constexpr const char* kMessageHandlerName = "tovali";

// Defines the bridge global `window.__TOVALI_INTERNALS__` with `invoke(cmd, args)`, a
// Promise that resolves with the command's JSON answer or rejects with its failure text
// (a string); and replaces `alert` (a native message, not waited for) and `confirm` (a
// Promise of the native OK/Cancel answer) with the dialog commands.
extern const char* const kBridgeScript;

}  // namespace tovali::shell
