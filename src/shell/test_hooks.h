// Hooks of the test build only (compiled with TOVALI_TEST_HOOKS): the end-to-end tests
// answer native dialogs from a script and read what the application showed.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.h"

namespace tovali::commands {
struct AiServices;
}

namespace tovali::shell::test_hooks {

// True when TOVALI_TEST_DIALOGS names the answer queue: a JSON file holding an array of
// answers, taken first to last. A message box takes "ok", "cancel", "escape", true or
// false, or "hold" (left open); a file dialog takes a path, or null for Cancel. With the
// queue empty a message box gets "escape" and a file dialog null.
bool dialogs_scripted();

// Removes and returns the first answer; nullopt when the queue is empty or unreadable.
std::optional<Json> take_dialog_answer();

// Appends `entry` as one JSON line to the file named by TOVALI_TEST_DIALOG_LOG.
void log_dialog(const Json& entry);

// Appends "<milliseconds since the epoch> <event>" to the file named by TOVALI_TEST_EVENTS.
void log_event(std::string_view event);

// What the test asks the window for: a menu item, as "Menu/Item" with the labels as shown
// ("Edit/Undo"), or "load <address>", a load that the shell starts itself. The text of the
// file named by TOVALI_TEST_MENU, without its line break; nullopt when there is none.
std::optional<std::string> menu_request();

// The files and folders whose paths the file named by TOVALI_TEST_FILE_HOLD lists, one a
// line, and everything in those folders, answer as on a slow disk or a network share that
// stops answering: a look-up, read or write of such a path (`operation` "read" or "write"; "folder" for the choosers' check of
// their start folder) waits on the calling thread, holding it as a stuck call does, until
// the path is no longer listed or the list is gone; logging "file-held <operation> <path>"
// and "file-released <operation> <path>". The back end's file calls run it (see
// set_file_call_hook); it returns at once for any other path.
void hold_file_call(std::string_view operation, const std::string& path);

// A dialog's scripted answer {"held": answer}: the dialog stays open, as with a person who
// has not answered yet, until the file named by TOVALI_TEST_DIALOG_HOLD is gone, and then
// `give` gets the answer on the main thread (logging "dialog-held" and "dialog-released").
// False for any other answer, which the caller gives at once.
bool hold_dialog_answer(const Json& answer, std::function<void(Json)> give);

// The AI and key commands' services in the test build: a keyring in memory, so that no test
// touches the keyring of the person running it, and, when TOVALI_TEST_AI_BASE_URL is set,
// every provider at that URL (a fake provider of the test). While the file named by
// TOVALI_TEST_KEYRING_HOLD exists, every keyring call waits (logging the events
// "keyring-held" and, once the file is gone, "keyring-released"), as for a password prompt
// (only the calls for the account it names, when it holds a line);
// while the file named by TOVALI_TEST_KEYRING_LOCKED exists, every keyring call then fails as
// after a dismissed prompt, or, when the file holds a line, with that line as the service's
// own failure. With TOVALI_TEST_SECRET_SERVICE set, the keyring is the Secret
// Service of the session bus instead (a private one that the test started).
commands::AiServices* ai_services();

}  // namespace tovali::shell::test_hooks
