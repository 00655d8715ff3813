#pragma once
// The one object a host makes from the factory: component, audio processor and edit controller
// at once. It builds the hosted application at the host's rate when first needed, publishes its
// host side (the sound path) to the process call through an atomic pointer, and moves the state
// text between the host's project and the application.
//
// Locks, in the order they nest: kept, then pending or host_name; the handler's cell is taken
// alone. The process call takes none and waits on nothing: a host thread that swaps the sound
// waits instead, for the process call then running, before it frees the sound it took out.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tessaline-vst/vst3.hpp"
#include "tessaline/live/hosted.hpp"
#include "tessaline/player/player.hpp"

namespace tessaline_vst {

inline constexpr std::size_t kScratch = 8192;
inline constexpr std::size_t kPedalCount = 7;
inline constexpr vst::ParamID kAllSoundOff = 7, kAllNotesOff = 8, kPianoEdited = 9;
inline constexpr std::int32_t kParameterCount = 10;

// The values parameters 0 to 6 stand at while nothing moved them: the pedals up, no controller,
// the bend at its centre. A new sound hears its controls there.
inline constexpr std::array<double, kPedalCount> kAtRest{0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.5};

// The sound path: the host side, two scratch lists for a host that gives fewer than two output
// channels, and the control values last handed to the sound (the audio thread's own).
struct Sound {
  tessaline::player::HostRender render;
  std::vector<float> left = std::vector<float>(kScratch, 0.0f);
  std::vector<float> right = std::vector<float>(kScratch, 0.0f);
  std::array<double, kPedalCount> sent = kAtRest;
};

// The running application and the fingerprint of the state text last exchanged with the host.
struct Kept {
  std::unique_ptr<tessaline::live::hosted::Hosted> hosted;
  std::uint64_t told = 0;
  std::uint32_t rate = 0;
};
struct KeptCell {
  std::mutex lock;
  std::optional<Kept> kept;
  int editors = 0;  // open editor windows: each ticks the application with its frames
};
struct HostCell {
  std::mutex lock;
  vst::IComponentHandler* handler = nullptr;  // a counted reference
  double edited = 0.0;
};

// 64-bit SipHash-1-3 with a zero key over the text's bytes and one byte 0xFF.
std::uint64_t told_of(std::string_view text) noexcept;
// The home folder: the one home.txt in the bundle's Resources names, else TESSALINE_HOME, else
// the user's folder.
std::filesystem::path home_folder();
// "<host>, <rate> Hz[, largest block <n>]".
std::string host_said(const std::string& host, std::uint32_t rate, std::int32_t largest_block);

class Ticker;

// The component and the controller both name their state calls setState and getState: each side
// gets its own here, the controller's doing nothing (the component's state carries everything).
class ComponentSide : public vst::IComponent {
 public:
  vst::tresult setState(vst::IBStream* state) final { return load_state(state); }
  vst::tresult getState(vst::IBStream* state) final { return save_state(state); }
  virtual vst::tresult load_state(vst::IBStream* state) = 0;
  virtual vst::tresult save_state(vst::IBStream* state) = 0;
};
class ControllerSide : public vst::IEditController {
 public:
  vst::tresult setState(vst::IBStream*) final { return vst::kResultOk; }
  vst::tresult getState(vst::IBStream*) final { return vst::kResultOk; }
};

class Plugin final : public ComponentSide,
                     public vst::IAudioProcessor,
                     public vst::IProcessContextRequirements,
                     public ControllerSide,
                     public vst::IMidiMapping {
 public:
  Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  // FUnknown, for every interface.
  vst::tresult queryInterface(const vst::TUID iid, void** obj) override;
  std::uint32_t addRef() override;
  std::uint32_t release() override;
  // IPluginBase, for the component and the controller alike.
  vst::tresult initialize(vst::FUnknown* context) override;
  vst::tresult terminate() override;

  // IComponent.
  vst::tresult getControllerClassId(vst::TUID) override { return vst::kNotImplemented; }
  vst::tresult setIoMode(std::int32_t) override { return vst::kResultOk; }
  std::int32_t getBusCount(std::int32_t type, std::int32_t dir) override;
  vst::tresult getBusInfo(std::int32_t type, std::int32_t dir, std::int32_t index, vst::BusInfo* bus) override;
  vst::tresult getRoutingInfo(vst::RoutingInfo*, vst::RoutingInfo*) override { return vst::kNotImplemented; }
  vst::tresult activateBus(std::int32_t, std::int32_t, std::int32_t, vst::TBool) override { return vst::kResultOk; }
  vst::tresult setActive(vst::TBool state) override;
  vst::tresult load_state(vst::IBStream* state) override;
  vst::tresult save_state(vst::IBStream* state) override;

  // IAudioProcessor.
  vst::tresult setBusArrangements(vst::SpeakerArrangement* inputs, std::int32_t numIns,
                                  vst::SpeakerArrangement* outputs, std::int32_t numOuts) override;
  vst::tresult getBusArrangement(std::int32_t dir, std::int32_t index, vst::SpeakerArrangement* arr) override;
  vst::tresult canProcessSampleSize(std::int32_t size) override;
  std::uint32_t getLatencySamples() override;
  vst::tresult setupProcessing(vst::ProcessSetup* setup) override;
  vst::tresult setProcessing(vst::TBool) override { return vst::kResultOk; }
  vst::tresult process(vst::ProcessData* data) override;
  std::uint32_t getTailSamples() override { return vst::kInfiniteTail; }

  // IProcessContextRequirements: nothing of the context is read.
  std::uint32_t getProcessContextRequirements() override { return 0; }

  // IEditController.
  vst::tresult setComponentState(vst::IBStream*) override { return vst::kResultOk; }
  std::int32_t getParameterCount() override { return kParameterCount; }
  vst::tresult getParameterInfo(std::int32_t index, vst::ParameterInfo* info) override;
  vst::tresult getParamStringByValue(vst::ParamID id, vst::ParamValue v, vst::String128 text) override;
  vst::tresult getParamValueByString(vst::ParamID id, vst::char16* text, vst::ParamValue* v) override;
  vst::ParamValue normalizedParamToPlain(vst::ParamID, vst::ParamValue v) override { return v; }
  vst::ParamValue plainParamToNormalized(vst::ParamID, vst::ParamValue v) override { return v; }
  vst::ParamValue getParamNormalized(vst::ParamID id) override;
  vst::tresult setParamNormalized(vst::ParamID id, vst::ParamValue v) override;
  vst::tresult setComponentHandler(vst::IComponentHandler* handler) override;
  vst::IPlugView* createView(vst::FIDString name) override;

  // IMidiMapping.
  vst::tresult getMidiControllerAssignment(std::int32_t bus, std::int16_t channel, std::int16_t controller,
                                           vst::ParamID* id) override;

  // Builds the application and the sound at the current rate unless they run at it already.
  std::expected<void, std::string> ensure();

 private:
  ~Plugin();
  std::uint32_t rate_now() const;
  void schedule_notes(Sound& sound, vst::IEventList* events, std::int32_t last);
  void schedule_changes(Sound& sound, vst::IParameterChanges* changes, std::int32_t last);
  void render(Sound& sound, float* left, float* right, std::size_t n);

  std::atomic<std::uint32_t> refs_{1};
  std::mutex pending_lock_;
  std::optional<std::string> pending_text_;
  std::mutex host_name_lock_;
  std::string host_name_;
  // Publishes `next` (none: no sound) and frees the sound it replaces once no process call can be
  // reading it. Any thread but the host's audio thread; waits for at most one process call.
  void publish(std::unique_ptr<Sound> next);

  // The sound the process call reads, owned here; swapped only by `publish`.
  std::atomic<Sound*> sound_{nullptr};
  // Process calls begun and ended: odd while one runs.
  std::atomic<std::uint64_t> calls_{0};
  // The latency of the sound published, taken when it is built.
  std::atomic<std::uint32_t> latency_{0};
  std::atomic<double> sample_rate_{0.0};
  std::array<std::atomic<double>, kPedalCount> values_{};
  std::atomic<std::int32_t> largest_block_{0};
  std::shared_ptr<KeptCell> kept_ = std::make_shared<KeptCell>();
  std::shared_ptr<HostCell> host_ = std::make_shared<HostCell>();
  // The host's run loop from initialize's context, when it gave one; ticks the application.
  vst::IRunLoop* run_loop_ = nullptr;
  std::unique_ptr<Ticker> ticker_;
};

}  // namespace tessaline_vst
