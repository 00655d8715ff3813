#pragma once
// Whether a JACK server answers: the one JACK_DEFAULT_SERVER names, or the default one. None is
// started, and the JACK library's complaints about a missing server are kept off the terminal.
namespace platform {
bool jack_running();
}
