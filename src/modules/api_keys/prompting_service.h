// A connection to the Secret Service whose password prompts report to the deadline of the
// call that caused them (the CallDeadline of the cancellable the call was given): a prompt
// suspends the short answer limit while it shows, and a dismissed prompt is told apart from
// a service that has nothing to give.
#pragma once

#include <libsecret/secret.h>

namespace tovali::modules::api_keys {

// A new connection with an open session, or null with `error` set. The caller owns it.
SecretService* open_prompting_service(GCancellable* cancellable, GError** error);

}  // namespace tovali::modules::api_keys
