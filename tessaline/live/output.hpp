#pragma once
// The output: the live player, its host side, the output kind and the host's rate, the delay, the
// volume and mute, and how a rendered file is levelled and ended.
//
// Thread: the window's. The host's process call takes the host side under its lock.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "tessaline-core/loudness/file_level.hpp"
#include "tessaline/player/output.hpp"
#include "tessaline/player/player.hpp"

namespace tessaline::live {

using OutputKind = player::OutputKind;

// Hosted: the player's host side, left here behind a lock until the plug-in takes it into the
// host's process call.
struct HostSide {
  std::mutex lock;
  std::optional<player::HostRender> render;
};

class Output {
 public:
  // The player in use; none only before the first one starts and after end_player.
  player::Player* player() const { return player_.get(); }
  // Empty unless hosted; the plug-in shares it.
  const std::shared_ptr<HostSide>& host_side() const { return host_side_; }
  OutputKind kind() const { return kind_; }
  // The host's rate while hosted; else the last host's, 0 before one.
  std::uint32_t host_rate() const { return host_rate_; }
  double delay() const { return delay_; }  // seconds
  float volume_db() const { return volume_db_; }
  bool muted() const { return muted_; }
  tessaline_core::loudness::FileLevel file_level() const { return file_level_; }
  std::uint8_t file_ending() const { return file_ending_; }  // 0 fade out, 1 ring out

  // `next` plays on `kind` in place of the player in use (`host_rate` counts for the host's kind
  // only). Hosted, its host side replaces the old one's under the lock the host takes. The old
  // player ends here, its threads joined, before the old host side goes.
  void replace_player(std::unique_ptr<player::Player> next, OutputKind kind, std::uint32_t host_rate);
  // The player ends, its threads joined.
  void end_player() { player_.reset(); }
  // The delay the player plays with, in seconds.
  void use_delay(double seconds) { delay_ = seconds; }
  void set_muted(bool muted) { muted_ = muted; }
  // `db` as the volume; -0 is kept as 0, so that it never reads "-0".
  void set_volume_db(float db);
  // One decibel up or down, within -18 to +18 dB.
  void step_volume(bool up);
  void set_file_level(tessaline_core::loudness::FileLevel level) { file_level_ = level; }
  void set_file_ending(std::uint8_t ending) { file_ending_ = ending; }

 private:
  std::unique_ptr<player::Player> player_;
  std::shared_ptr<HostSide> host_side_ = std::make_shared<HostSide>();
  OutputKind kind_ = OutputKind::Shared;
  std::uint32_t host_rate_ = 0;
  double delay_ = 0.02;
  float volume_db_ = 0.0f;
  bool muted_ = false;
  tessaline_core::loudness::FileLevel file_level_ = tessaline_core::loudness::FileLevel::lufs(-14.0);
  std::uint8_t file_ending_ = 0;
};

}  // namespace tessaline::live
