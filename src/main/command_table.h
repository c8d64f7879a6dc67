// The fixed table of the program's commands.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "json/command_args.h"
#include "main/dispatcher.h"

namespace tovali {

// S: answered within the dispatch. A: run on the worker pool, answered when done.
// blocking: A for work that may wait minutes for a peer or for the user (a LAN transfer, the
// keyring's password prompt); it runs on the pool for blocking work, so the workers stay free
// for dialogs and the other commands.
// outside_input: A for the slow reading of data from outside (a picture's symbol search);
// it runs on a pool of its own, so file, project and dialog commands never queue behind it.
enum class Mode { sync, async, blocking, outside_input };

struct CommandEntry {
    std::string_view name;
    Mode mode;
    // Reads the arguments in table order (injected ones come from the context), runs the
    // command function and returns its outcome. Argument failures throw ArgumentError.
    std::function<Outcome(const CommandArgs&, DispatchContext&)> run;
};

// Every registered command, in the order of the command table. A command is added here
// only once its function is built.
const std::vector<CommandEntry>& command_table();

// The entry named exactly `name`, or nullptr.
const CommandEntry* find_command(std::string_view name);

}  // namespace tovali
