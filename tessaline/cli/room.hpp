#pragma once
// The room command: a reverb's impulse responses written to a WAV file for outside measuring.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tessaline/args/parser.hpp"

namespace tessaline::cli {

struct RoomArgs {
  std::optional<std::string> kind;  // a reverb type's name, any letter case
  std::vector<std::string> sets;    // "key=value", in command-line order
  std::filesystem::path output;
  std::uint32_t rate = 48000;
  std::uint64_t seed = 1;
};

// Rates the room command accepts, Hz.
inline constexpr std::uint32_t kRoomRateMin = 8000;
inline constexpr std::uint32_t kRoomRateMax = 384000;

void add_room_args(std::vector<args::Arg>& args);
std::expected<RoomArgs, std::string> read_room_args(const args::Matches& m);

// Writes 4 channels for a room, 2 for the generic response, 32-bit float; nothing on failure.
std::expected<void, std::string> write_room(RoomArgs args);

}  // namespace tessaline::cli
