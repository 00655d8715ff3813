/*
 * Lets streams and failed GoogleTest checks show MIDI events as text: a visitor words the kind
 * held, and the whole-event printer adds time and channel around it.
 */
#pragma once
// Readable failure messages for the MIDI event types.
#include "tessaline-core/midi/event.hpp"

#include <ostream>

namespace tessaline_core::midi {

inline std::ostream& operator<<(std::ostream& os, const EventKind& k) {
  struct {
    std::ostream& os;
    // Unary plus promotes the 8-bit fields to int; without it the stream would write key 60 as the
    // character '<'.
    void operator()(const NoteOn& e) { os << "NoteOn(" << +e.key << ", " << +e.velocity << ")"; }
    void operator()(const NoteOff& e) { os << "NoteOff(" << +e.key << ")"; }
    void operator()(const Sustain& e) { os << "Sustain(" << +e.value << ")"; }
    void operator()(const Sostenuto& e) { os << "Sostenuto(" << +e.value << ")"; }
    void operator()(const Soft& e) { os << "Soft(" << +e.value << ")"; }
    void operator()(const Controller& e) { os << "Controller(" << +e.number << ", " << +e.value << ")"; }
    void operator()(const PitchBend& e) { os << "PitchBend(" << e.value << ")"; }
    void operator()(const Level& e) { os << "Level(" << e.db << ")"; }
  } v{os};
  // Every alternative of the variant needs an overload above, or this call does not compile.
  std::visit(v, k);
  return os;
}

inline void PrintTo(const EventKind& k, std::ostream* os) { *os << k; }
inline void PrintTo(const Event& e, std::ostream* os) {
  *os << "{" << e.kind << " at " << e.time << " s, channel " << +e.channel << "}";
}

}  // namespace tessaline_core::midi
