/*
 * Turns the raw host name into text that is valid UTF-8 and never empty.
 */
#include <unistd.h>

#include <climits>
#include <string>

#include "modules/lan_discovery/discovery_state.h"
#include "utf8.h"
#include "uuid.h"

namespace tovali::modules::lan_discovery {

std::string machine_name_from(const std::string& raw) {
    std::string name = utf8_lossy(raw);
    if (name.empty()) return new_uuid_v4();
    return name;
}

std::string get_machine_name() {
    char name[HOST_NAME_MAX + 1] = {};
    // The last byte stays zero, so a name that fills the buffer is still terminated.
    if (gethostname(name, sizeof name - 1) != 0) name[0] = '\0';
    return machine_name_from(name);
}

}  // namespace tovali::modules::lan_discovery
