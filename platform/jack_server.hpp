#pragma once
// Whether a JACK server answers: the one JACK_DEFAULT_SERVER names, or the default one. None is
// started, and the JACK library's complaints about a missing server are kept off the terminal.
#include <string>

#include "platform/deadline.hpp"

namespace platform {

enum class JackAnswer { None, Running, Silent };
// Running; None when no server answers the connection; Silent when one takes the connection and
// says nothing within kProbeDeadline.
JackAnswer jack_probe();
inline bool jack_running() { return jack_probe() == JackAnswer::Running; }

// The name of the server JACK clients of this process meet: JACK_DEFAULT_SERVER, or "default".
std::string jack_server_name();
// For the user, once a server that answered stopped answering: which, and what to do.
std::string jack_silent_text();

// From now on the JACK library's complaints and notes (a missing server has many) stay off the
// terminal: ours say enough.
void silence_jack_messages();

}  // namespace platform
