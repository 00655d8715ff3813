// The process call: the host's note events and parameter changes of one buffer scheduled at their
// offsets, then the buffer rendered into the host's channels. It takes no lock, waits on nothing
// and allocates nothing.
#include <algorithm>
#include <cmath>

#include "tessaline-vst/params.hpp"
#include "tessaline-vst/plugin.hpp"
#include "tessaline/player/channels.hpp"

namespace tessaline_vst {

namespace midi = tessaline_core::midi;
using tessaline::player::kEveryLayer;

namespace {

constexpr std::int16_t kLowestKey = 21, kHighestKey = 108;

std::uint64_t clamped(std::int32_t offset, std::int32_t last) noexcept {
  return static_cast<std::uint64_t>(std::clamp(offset, 0, last));
}

// Every key off on every channel, then the pedals up everywhere.
void silence(tessaline::player::HostRender& render, std::uint64_t offset) noexcept {
  for (std::uint8_t channel = 0; channel < 16; ++channel)
    for (std::int16_t key = kLowestKey; key <= kHighestKey; ++key)
      render.event(offset, channel, midi::NoteOff{static_cast<std::uint8_t>(key)});
  render.event(offset, kEveryLayer, midi::Sustain{0});
  render.event(offset, kEveryLayer, midi::Sostenuto{0});
  render.event(offset, kEveryLayer, midi::Soft{0});
}

}  // namespace

void Plugin::schedule_notes(Sound& sound, vst::IEventList* events, std::int32_t last) {
  if (!events) return;
  const std::int32_t count = events->getEventCount();
  for (std::int32_t i = 0; i < count; ++i) {
    vst::Event e{};
    if (events->getEvent(i, &e) != vst::kResultOk) continue;
    const std::uint64_t offset = clamped(e.sampleOffset, last);
    if (e.type == vst::kNoteOffEvent) {
      const auto channel = static_cast<std::uint8_t>(std::clamp<std::int16_t>(e.noteOff.channel, 0, 15));
      if (e.noteOff.pitch < kLowestKey || e.noteOff.pitch > kHighestKey) continue;
      sound.render.event(offset, channel, midi::NoteOff{static_cast<std::uint8_t>(e.noteOff.pitch)});
    } else if (e.type == vst::kNoteOnEvent) {
      const auto channel = static_cast<std::uint8_t>(std::clamp<std::int16_t>(e.noteOn.channel, 0, 15));
      if (e.noteOn.pitch < kLowestKey || e.noteOn.pitch > kHighestKey) continue;
      // A velocity that is no number strikes nothing, and ends nothing either.
      if (!std::isfinite(e.noteOn.velocity)) continue;
      const auto key = static_cast<std::uint8_t>(e.noteOn.pitch);
      const auto velocity = static_cast<std::uint8_t>(std::clamp(std::round(e.noteOn.velocity * 127.0f), 0.0f, 127.0f));
      if (velocity == 0) sound.render.event(offset, channel, midi::NoteOff{key});
      else sound.render.event(offset, channel, midi::NoteOn{key, velocity});
    }
  }
}

void Plugin::schedule_changes(Sound& sound, vst::IParameterChanges* changes, std::int32_t last) {
  if (!changes) return;
  // The silencers sound once per buffer, at their earliest point: 1,411 events a point would
  // overflow the renderer's queue within a dozen points.
  std::optional<std::uint64_t> silence_at;
  const std::int32_t queues = changes->getParameterCount();
  for (std::int32_t q = 0; q < queues; ++q) {
    vst::IParamValueQueue* queue = changes->getParameterData(q);
    if (!queue) continue;
    const vst::ParamID id = queue->getParameterId();
    if (id >= kPedalCount && id != kAllSoundOff && id != kAllNotesOff) continue;
    const std::int32_t points = queue->getPointCount();
    for (std::int32_t p = 0; p < points; ++p) {
      std::int32_t at = 0;
      double value = 0.0;
      if (queue->getPoint(p, &at, &value) != vst::kResultOk) continue;
      const std::uint64_t offset = clamped(at, last);
      if (id >= kPedalCount) {
        silence_at = std::min(silence_at.value_or(offset), offset);
        continue;
      }
      value = number_or_zero(value);
      values_[id].store(value, std::memory_order_relaxed);
      // A host sends every value it holds when it starts playing: those the sound has already
      // are not sent again, or the controllers' zeros would silence the winds' breath.
      if (value == sound.sent[id]) continue;
      sound.sent[id] = value;
      // Pedals, controllers and bend reach every layer, whatever channels it listens to.
      sound.render.event(offset, kEveryLayer, pedal_event(id, value));
    }
  }
  if (silence_at) {
    silence(sound.render, *silence_at);
    for (std::size_t pedal = 0; pedal < 3; ++pedal) sound.sent[pedal] = 0.0;
  }
}

void Plugin::render(Sound& sound, float* left, float* right, std::size_t n) {
  if (left && right) {
    sound.render.render(std::span(left, n), std::span(right, n));
    return;
  }
  // One channel or none: rendered through the scratch lists, their average given to the one.
  float* mono = left ? left : right;
  std::size_t done = 0;
  do {
    const std::size_t m = std::min(n - done, kScratch);
    sound.render.render(std::span(sound.left).first(m), std::span(sound.right).first(m));
    if (mono)
      for (std::size_t i = 0; i < m; ++i) mono[done + i] = (sound.left[i] + sound.right[i]) * 0.5f;
    done += m;
  } while (done < n);
}

vst::tresult Plugin::process(vst::ProcessData* data) {
  if (!data) return vst::kResultOk;
  const std::int32_t n = std::max(data->numSamples, 0);
  const std::int32_t last = n > 0 ? n - 1 : 0;
  const auto frames = static_cast<std::size_t>(n);
  float* left = nullptr;
  float* right = nullptr;
  if (data->numOutputs > 0 && data->outputs && data->symbolicSampleSize == vst::kSample32) {
    vst::AudioBusBuffers& bus = data->outputs[0];
    float** channels = bus.numChannels > 0 ? bus.channelBuffers32 : nullptr;
    if (channels) {
      left = channels[0];
      if (bus.numChannels >= 2) right = channels[1];
      for (std::int32_t c = 2; c < bus.numChannels; ++c)
        if (channels[c]) std::fill_n(channels[c], frames, 0.0f);
    }
    bus.silenceFlags = 0;
  }
  // Marked as running (odd) for the thread that publishes a sound. A call that overlaps another,
  // from a host that breaks the one-audio-thread rule, is given silence rather than a shared sound.
  std::uint64_t begun = calls_.load();
  Sound* sound = nullptr;
  const bool alone = begun % 2 == 0 && calls_.compare_exchange_strong(begun, begun + 1);
  if (alone) sound = sound_.load();
  if (!sound) {
    if (left) std::fill_n(left, frames, 0.0f);
    if (right) std::fill_n(right, frames, 0.0f);
  } else {
    // An export is not heard as it renders: its notes sound at their frames, made at once when
    // their start is not ready, not late as a call that must keep time starts them.
    sound->render.offline = data->processMode == vst::kOffline;
    schedule_notes(*sound, data->inputEvents, last);
    schedule_changes(*sound, data->inputParameterChanges, last);
    // Taken on even for no frames: the renderer takes its commands, the clock stands.
    render(*sound, left, right, frames);
  }
  if (alone) calls_.store(begun + 2);
  return vst::kResultOk;
}

}  // namespace tessaline_vst
