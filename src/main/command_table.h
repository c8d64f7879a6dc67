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
// for the other commands.
// file: A for work that touches a user's file or folder (and the file choosers, which look at
// folders and wait for the user): a call on a share that stops answering waits in the kernel
// until it answers, so these run on the pool that grows when its threads are stuck.
enum class Mode { sync, async, blocking, file };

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
