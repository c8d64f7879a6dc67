/*
 * Builds the services on the first call; later calls return the same store and kept listing.
 */
#include "commands/ai_services.h"

#include "modules/api_keys/secret_service_store.h"

namespace tovali::commands {

AiServices& default_ai_services() {
    static modules::api_keys::SecretServiceStore store;
    static AiServices services{&store, {}};
    return services;
}

}  // namespace tovali::commands
