#pragma once
// Inside the platform layer only: which MIDI system a client of RtMidi talks to. The ALSA
// sequencer when the machine has one, else JACK (RtMidi's ALSA back end complains and throws
// without one, so it is not even tried then); the library's own complaints are silenced.
#include <RtMidi.h>
#include <unistd.h>

#include <memory>

#include "platform/jack_server.hpp"

namespace platform::midi::detail {

inline void quiet(RtMidiError::Type, const std::string&, void*) {}

// T is RtMidiIn or RtMidiOut; none when neither system answers.
template <class T>
std::unique_ptr<T> client(const char* name) {
  const bool sequencer = ::access("/dev/snd/seq", R_OK | W_OK) == 0;
  for (RtMidi::Api api : {RtMidi::LINUX_ALSA, RtMidi::UNIX_JACK}) {
    if (api == RtMidi::LINUX_ALSA && !sequencer) continue;
    if (api == RtMidi::UNIX_JACK && !platform::jack_running()) continue;
    try {
      auto c = std::make_unique<T>(api, name);
      c->setErrorCallback(&quiet);
      return c;
    } catch (const RtMidiError&) {
    }
  }
  return nullptr;
}

// The names of the client's ports in its order; unreadable names are left out.
inline std::vector<std::string> port_names(RtMidi& c) {
  std::vector<std::string> names;
  try {
    const unsigned n = c.getPortCount();
    for (unsigned i = 0; i < n; ++i) {
      std::string name = c.getPortName(i);
      if (!name.empty()) names.push_back(std::move(name));
    }
  } catch (const RtMidiError&) {
  }
  return names;
}

}  // namespace platform::midi::detail
