// The plug-in object: its interfaces, its life, the building of the application and the state
// stream.
#include "tessaline-vst/plugin.hpp"

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <utility>

#include "tessaline-core/util/numeric.hpp"
#include "tessaline-vst/params.hpp"
#include "tessaline-vst/support.hpp"
#include "tessaline/player/channels.hpp"
#include "tessaline-vst/editor.hpp"
#include "tessaline-vst/ticker.hpp"
#include "tessaline-vst/vst3.hpp"
#include "tessaline/live/state_text.hpp"
#include "tessaline/text/utf8_text.hpp"

namespace tessaline_vst {

using tessaline_core::util::sat_cast;

Plugin::Plugin() {
  // Pitch bend at its centre: a host that writes back what it reads bends nothing.
  for (std::size_t id = 0; id < kPedalCount; ++id) values_[id].store(kAtRest[id]);
}

// A host may have called terminate already; the second run finds its pointers null and has nothing
// to give back.
Plugin::~Plugin() { (void)terminate(); }

vst::tresult Plugin::queryInterface(const vst::TUID iid, void** obj) {
  if (!obj) return vst::kInvalidArgument;
  void* given = nullptr;
  // FUnknown and IPluginBase are bases of both the component and the controller side, so one has
  // to be picked. Using the component each time gives one pointer for the object's identity.
  if (vst::kFUnknown.is(iid) || vst::kIPluginBase.is(iid) || vst::kIComponent.is(iid)) {
    given = static_cast<vst::IComponent*>(this);
  } else if (vst::kIAudioProcessor.is(iid)) {
    given = static_cast<vst::IAudioProcessor*>(this);
  } else if (vst::kIProcessContextRequirements.is(iid)) {
    given = static_cast<vst::IProcessContextRequirements*>(this);
  } else if (vst::kIEditController.is(iid)) {
    // Each interface is a base at its own place in the object, so the cast to that exact type must
    // come before the pointer turns into void*.
    given = static_cast<vst::IEditController*>(this);
  } else if (vst::kIMidiMapping.is(iid)) {
    given = static_cast<vst::IMidiMapping*>(this);
  } else {
    return vst::kNoInterface;
  }
  addRef();
  *obj = given;
  return vst::kResultOk;
}

std::uint32_t Plugin::addRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

std::uint32_t Plugin::release() {
  // The release half makes this thread's writes visible to whichever thread drops the last
  // reference, and the acquire half lets that thread see them before it deletes.
  const std::uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  // `left` is a local copy, since the object may be gone by this line.
  return left;
}

vst::tresult Plugin::initialize(vst::FUnknown* context) {
  if (!context) return vst::kResultOk;
  void* got = nullptr;
  if (context->queryInterface(vst::kIHostApplication.raw(), &got) == vst::kResultOk && got) {
    auto* app = static_cast<vst::IHostApplication*>(got);
    vst::String128 name{};
    if (app->getName(name) == vst::kResultOk) {
      std::lock_guard g(host_name_lock_);
      host_name_ = from_utf16(name, 128);
    }
    // Only the name is kept from the host application, so its reference goes back at once.
    app->release();
  }
  got = nullptr;
  if (context->queryInterface(vst::kIRunLoop.raw(), &got) == vst::kResultOk && got) {
    // ensure reads run_loop_ under this same lock when it makes the ticker.
    std::lock_guard g(kept_->lock);
    // A repeated initialize gives back the earlier loop's reference. The new one came counted from
    // queryInterface and is held until terminate.
    if (run_loop_) run_loop_->release();
    run_loop_ = static_cast<vst::IRunLoop*>(got);
  }
  return vst::kResultOk;
}

vst::tresult Plugin::terminate() {
  std::unique_ptr<Ticker> ticker;
  vst::IRunLoop* run_loop = nullptr;
  {
    std::lock_guard g(kept_->lock);
    // Members are moved out under the lock and destroyed after it, here and for the application
    // and the handler below.
    ticker = std::move(ticker_);
    run_loop = std::exchange(run_loop_, nullptr);
  }
  // Its thread takes the application's lock to tick: stopped outside it.
  ticker.reset();
  // The ticker was given this pointer, so the loop is released only once the ticker is gone.
  if (run_loop) run_loop->release();
  // The sound goes before the application that made it, the same order ensure keeps.
  publish(nullptr);
  std::optional<Kept> kept;
  {
    std::lock_guard g(kept_->lock);
    kept = std::exchange(kept_->kept, std::nullopt);
  }
  kept.reset();
  vst::IComponentHandler* handler = nullptr;
  {
    std::lock_guard g(host_->lock);
    handler = std::exchange(host_->handler, nullptr);
  }
  // Released outside the lock, so that host code run by the release may call back into methods
  // that take it.
  if (handler) handler->release();
  return vst::kResultOk;
}

std::int32_t Plugin::getBusCount(std::int32_t type, std::int32_t dir) {
  if (type == vst::kAudio && dir == vst::kOutput) return 1;
  if (type == vst::kEvent && dir == vst::kInput) return 1;
  return 0;
}

vst::tresult Plugin::getBusInfo(std::int32_t type, std::int32_t dir, std::int32_t index, vst::BusInfo* bus) {
  if (index != 0 || !bus) return vst::kInvalidArgument;
  const bool audio = type == vst::kAudio && dir == vst::kOutput;
  const bool events = type == vst::kEvent && dir == vst::kInput;
  if (!audio && !events) return vst::kInvalidArgument;
  *bus = vst::BusInfo{};
  bus->mediaType = type;
  bus->direction = dir;
  // For audio this counts speakers, for events it counts MIDI channels.
  bus->channelCount = audio ? 2 : 16;
  copy_utf16(audio ? "Output" : "MIDI in", bus->name, 128);
  bus->busType = vst::kMain;
  bus->flags = vst::kDefaultActive;
  return vst::kResultOk;
}

vst::tresult Plugin::setActive(vst::TBool state) {
  // Going inactive tears nothing down: the application and its sound stay for the next activation.
  if (!state) return vst::kResultOk;
  return ensure() ? vst::kResultOk : vst::kResultFalse;
}

vst::tresult Plugin::setBusArrangements(vst::SpeakerArrangement*, std::int32_t numIns,
                                        vst::SpeakerArrangement* outputs, std::int32_t numOuts) {
  // No inputs and one stereo output is the one layout accepted, matching what getBusInfo and
  // getBusArrangement report.
  if (numIns == 0 && numOuts == 1 && outputs && outputs[0] == vst::kStereo) return vst::kResultOk;
  return vst::kResultFalse;
}

vst::tresult Plugin::getBusArrangement(std::int32_t dir, std::int32_t index, vst::SpeakerArrangement* arr) {
  if (dir != vst::kOutput || index != 0 || !arr) return vst::kInvalidArgument;
  *arr = vst::kStereo;
  return vst::kResultOk;
}

vst::tresult Plugin::canProcessSampleSize(std::int32_t size) {
  return size == vst::kSample32 ? vst::kResultOk : vst::kResultFalse;
}

std::uint32_t Plugin::getLatencySamples() { return latency_.load(std::memory_order_acquire); }

void Plugin::publish(std::unique_ptr<Sound> next) {
  // A latency too large for 32 bits is held at the largest value, and no sound reports 0.
  latency_.store(next ? static_cast<std::uint32_t>(std::min<std::uint64_t>(next->render.latency(), 0xFFFFFFFFu)) : 0,
                 std::memory_order_release);
  // Every access to sound_ and calls_ is sequentially consistent: a process call that begins
  // after the exchange reads the new sound, and one begun before it shows as an odd count.
  std::unique_ptr<Sound> old(sound_.exchange(next.release()));
  if (!old) return;
  // Read after the exchange, never before: an even count then means no running call can hold the
  // old pointer.
  const std::uint64_t running = calls_.load();
  // Any change of the count is enough. If it reads 7, call four is running; at 8 it has ended, and
  // later calls load the new sound, so the wait is for that one call only.
  if (running % 2 == 1) {
    while (calls_.load() == running) std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  // The old sound is freed here, on the swapping thread, so the audio thread never pays for it.
  old.reset();
}

vst::tresult Plugin::setupProcessing(vst::ProcessSetup* setup) {
  if (!setup) return vst::kInvalidArgument;
  const double rate = setup->sampleRate;
  // Written as a negated range so that a rate that is not a number is refused too.
  if (!(rate >= 8000.0 && rate <= 768000.0)) return vst::kResultFalse;
  sample_rate_.store(rate);
  largest_block_.store(std::max(setup->maxSamplesPerBlock, 0));
  // ensure reads the rate and block size stored above and takes the kept lock itself, so it must
  // run after the stores and before the lock below.
  if (!ensure()) return vst::kResultFalse;
  std::lock_guard g(kept_->lock);
  // Checked again, as a terminate on another thread could have emptied the cell since ensure let
  // go of the lock.
  if (kept_->kept) {
    std::string name;
    {
      std::lock_guard n(host_name_lock_);
      name = host_name_;
    }
    // Told again even after ensure, which returns early at an unchanged rate and would miss a new
    // block size.
    kept_->kept->hosted->host_said(host_said(name, kept_->kept->rate, largest_block_.load()));
  }
  return vst::kResultOk;
}

vst::tresult Plugin::setComponentHandler(vst::IComponentHandler* handler) {
  // Counted before the old one is released, so a host that sets the same handler twice does not
  // lose its last reference.
  if (handler) handler->addRef();
  vst::IComponentHandler* before = nullptr;
  {
    std::lock_guard g(host_->lock);
    before = std::exchange(host_->handler, handler);
  }
  if (before) before->release();
  return vst::kResultOk;
}

// The editor comes with the window's frame: until then the application is built and no view is
// given.
// Only "editor" gives a view, and only when the application can be built.
vst::IPlugView* Plugin::createView(vst::FIDString name) {
  if (!name || std::string_view(name) != "editor") return nullptr;
  if (!ensure()) return nullptr;
  // The view is given the two shared cells and no pointer to the plug-in.
  return new View(kept_, host_);
}

std::uint32_t Plugin::rate_now() const {
  const double r = std::round(sample_rate_.load());
  const auto rate = sat_cast<std::uint32_t>(r);
  // The rate is 0.0 until setupProcessing has run; a state saved or an editor opened before that
  // builds at 48000.
  return rate == 0 ? 48000 : rate;
}

std::expected<void, std::string> Plugin::ensure() {
  const std::uint32_t rate = rate_now();
  // Held through the whole build, so two host threads cannot each make an application.
  std::lock_guard g(kept_->lock);
  if (kept_->kept && kept_->kept->rate == rate) return {};
  std::optional<std::string> text;
  {
    std::lock_guard p(pending_lock_);
    text = std::exchange(pending_text_, std::nullopt);
  }
  // A state loaded before the application existed comes first; otherwise a rebuild at a new rate
  // carries over the piano of the running one.
  if (!text && kept_->kept) text = kept_->kept->hosted->piano();
  auto made = tessaline::live::hosted::Hosted::create(rate, text, home_folder());
  // Nothing has been replaced yet, so after a failure the running application and sound, if there
  // are any, go on.
  if (!made) return std::unexpected(made.error());
  auto& [hosted, side] = *made;
  std::string name;
  {
    std::lock_guard n(host_name_lock_);
    name = host_name_;
  }
  hosted->host_said(host_said(name, rate, largest_block_.load()));
  // Taken from the application's own text, not the text passed in, since the two may be written
  // differently.
  const std::uint64_t told = told_of(hosted->piano());
  // Built whole before it is published: the process call only ever sees a finished sound.
  auto sound = std::make_unique<Sound>(Sound{std::move(side)});
  // The controls the host moved, into the new sound before it plays.
  for (std::size_t id = 0; id < kPedalCount; ++id) {
    const double v = values_[id].load();
    // A new sound starts with its controls at rest, so only moved ones need an event.
    if (v == kAtRest[id]) continue;
    sound->render.event(0, tessaline::player::kEveryLayer, pedal_event(id, v));
    // Recorded as sent, to match the event just handed over.
    sound->sent[id] = v;
  }
  std::optional<Kept> before = std::exchange(kept_->kept, Kept{std::move(hosted), told, rate});
  // Publishing may wait for a process call while the kept lock is held; that call takes no locks,
  // so the wait ends. `before` keeps the old application alive until its sound has been freed.
  publish(std::move(sound));
  before.reset();
  // Made once and kept through later rebuilds: it holds the cell, not the application inside it.
  if (!ticker_) ticker_ = std::make_unique<Ticker>(kept_, run_loop_);
  return {};
}

vst::tresult Plugin::save_state(vst::IBStream* stream) {
  if (!stream) return vst::kInvalidArgument;
  if (!ensure()) return vst::kResultFalse;
  std::string text;
  {
    std::lock_guard g(kept_->lock);
    if (!kept_->kept) return vst::kResultFalse;
    // The text is copied under the lock and written after it, so a slow stream does not hold up
    // the application.
    text = kept_->kept->hosted->piano();
    kept_->kept->told = told_of(text);
  }
  std::size_t at = 0;
  while (at < text.size()) {
    // Chunks of at most 2^30 bytes keep the length within the stream's signed 32-bit count.
    const auto chunk = static_cast<std::int32_t>(std::min<std::size_t>(text.size() - at, 1 << 30));
    std::int32_t written = 0;
    // A stream that reports success but writes nothing would keep this loop going forever, so it
    // counts as a failure.
    if (stream->write(text.data() + at, chunk, &written) != vst::kResultOk || written <= 0) return vst::kResultFalse;
    // A short write goes on from where it stopped, and a count larger than what was left cannot
    // carry `at` past the end.
    at += std::min(static_cast<std::size_t>(written), text.size() - at);
  }
  return vst::kResultOk;
}

vst::tresult Plugin::load_state(vst::IBStream* stream) {
  if (!stream) return vst::kResultFalse;
  std::string bytes;
  char chunk[4096];
  for (;;) {
    std::int32_t read = 0;
    // A read error and the end of the stream both stop the loop; the checks below judge whatever
    // had arrived.
    if (stream->read(chunk, sizeof chunk, &read) != vst::kResultOk || read <= 0) break;
    bytes.append(chunk, std::min(static_cast<std::size_t>(read), sizeof chunk));
    // A state text is kilobytes; a stream without end is refused once past the limit.
    if (bytes.size() > tessaline::live::kPianoTextLimit) return vst::kResultFalse;
  }
  // Both checks come before any change, so a refused state leaves the current piano and any
  // waiting text as they were.
  if (!tessaline::text::valid_utf8(bytes)) return vst::kResultFalse;
  if (!tessaline::live::piano_layers(bytes)) return vst::kResultFalse;
  std::lock_guard g(kept_->lock);
  // With the kept lock held, ensure cannot build between this test and the store and so miss the
  // text. A second load before the build replaces the first.
  if (!kept_->kept) {
    std::lock_guard p(pending_lock_);
    pending_text_ = std::move(bytes);
    return vst::kResultOk;
  }
  if (!kept_->kept->hosted->load(bytes)) return vst::kResultFalse;
  // The fingerprint follows the loaded text, so the load itself does not count as a change to tell
  // the host.
  kept_->kept->told = told_of(kept_->kept->hosted->piano());
  return vst::kResultOk;
}

}  // namespace tessaline_vst
