// Scripts the shell puts into the application's pages before any page script runs.
#pragma once

namespace tovali::shell {

// Name of the script message handler that carries the page's calls.
inline constexpr const char* kMessageHandlerName = "tovali";

// The script world that alone holds the message handler. Page scripts run in the page's
// own world and never see the handler; the bridge's part in this world posts each call
// with the address of the frame it runs in, which page scripts cannot change, so the
// shell can allow commands by the address of the frame that sent them.
inline constexpr const char* kBridgeWorldName = "tovali-bridge";

// Runs in the page's world. Defines the bridge global `window.__TOVALI_INTERNALS__` with
// `invoke(cmd, args)`, a Promise that resolves with the command's JSON answer or rejects
// with its failure text (a string); and replaces `alert` (a native message, not waited
// for) and `confirm` (a Promise of the native OK/Cancel answer) with the dialog commands.
// Calls and answers cross to the bridge world as DOM events with text details.
extern const char* const kBridgeScript;

// Runs in the bridge world: takes the calls, posts [callId, command, argumentsJson,
// frameAddress] to the handler, and defines `tovaliAnswer(callId, kind, text)` (kind "ok" or
// "error"), through which the window hands each answer back to the page.
extern const char* const kBridgeWorldScript;

// Name of the handler, in the bridge world, that hears whether the page is dark.
inline constexpr const char* kAppearanceHandlerName = "tovaliAppearance";

// Runs in the bridge world: posts true or false to the appearance handler at the start and
// whenever the page's appearance (`data-theme` of its root element) turns dark or light.
extern const char* const kAppearanceScript;

// Name of the handler, in the bridge world, that hears the page's words for the window's menu
// on selected text.
inline constexpr const char* kMenuWordsHandlerName = "tovaliMenuWords";

// Runs in the bridge world: posts the text of each "tovali-menu-words" event of the page
// ("<Copy>\n<Select All>") to the menu words handler.
extern const char* const kMenuWordsScript;

}  // namespace tovali::shell
