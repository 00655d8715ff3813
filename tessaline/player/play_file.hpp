#pragma once
// A MIDI file streamed into a running player as if it were played live: a feeder thread hands
// each event over, stamped with its frame (the start frame plus its time), once the play
// position plus the lead reaches it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "tessaline-core/midi/event.hpp"

namespace tessaline::player {

class Player;

// Starts the feeder (detached; it owns what it uses) and answers the frame at which the last
// event is due. The feeder sets `done` when it ends: every event handed over, `stop` seen while
// it waited, or the player gone. Events go out on their own MIDI channel.
std::uint64_t play_file(const Player& player, std::vector<tessaline_core::midi::Event> events,
                        std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<std::atomic<bool>> done);

}  // namespace tessaline::player
