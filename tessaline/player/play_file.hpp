#pragma once
// A MIDI file streamed into a running player as if it were played live: a feeder thread hands
// each event over ahead of its time, stamped with its frame (the start frame plus its time), so
// that the sound thread holds it before the block it falls in and it sounds at that frame, as in
// an offline render, however late the feeder runs.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "tessaline-core/midi/event.hpp"
#include "tessaline/player/feed_ahead.hpp"

namespace tessaline::player {

class Player;

// Starts the feeder (detached; it owns what it uses) and answers the frame at which the last
// event is due. The feeder sets `done` when it ends: every event handed over, `stop` seen while
// it waited, or the player gone. Events go out on their own MIDI channel.
std::uint64_t play_file(const Player& player, std::vector<tessaline_core::midi::Event> events,
                        std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<std::atomic<bool>> done,
                        FeedAhead ahead = {});

}  // namespace tessaline::player
