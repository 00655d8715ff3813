/*
 * Lets the plug-in and a host call each other through abstract classes and plain records whose
 * binary form both sides agree on. Either side holds an FUnknown, passes queryInterface an ID and
 * gets back a pointer to that interface. The factory creates the classes, the component and the
 * processor are set up, and then each buffer arrives as a ProcessData pointing to its events,
 * parameter queues and channels. A method moved or a field changed still compiles, unless a size
 * assertion catches it, and goes wrong only when a host calls.
 */
#pragma once
// The VST3 interfaces this plug-in offers and calls, declared from the published reference: each
// interface's methods in their declared order (the vtable is the ABI), the records with their
// Linux layout, interface IDs as four 32-bit words written most significant byte first, and the
// Linux result codes.
#include <array>
#include <cstdint>
#include <cstring>

namespace tessaline_vst::vst {

using tresult = std::int32_t;
using TBool = std::uint8_t;
using char8 = char;
using char16 = char16_t;
using TUID = char[16];
using FIDString = const char8*;
using String128 = char16[128];
using ParamID = std::uint32_t;
using ParamValue = double;
using SpeakerArrangement = std::uint64_t;

inline constexpr tresult kNoInterface = -1;
// Success is 0, so a result is compared with kResultOk and not tested as a bool: kResultFalse is 1
// and would read as true.
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = 0;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;

// An interface ID: its four words, each most significant byte first.
struct Iid {
  std::array<std::uint8_t, 16> bytes;
  // The first word of kIPluginBase, 0x22888DDB, becomes the bytes 22 88 8D DB, whatever the
  // machine's own byte order.
  constexpr Iid(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d)
      : bytes{byte(a, 3), byte(a, 2), byte(a, 1), byte(a, 0), byte(b, 3), byte(b, 2), byte(b, 1), byte(b, 0),
              byte(c, 3), byte(c, 2), byte(c, 1), byte(c, 0), byte(d, 3), byte(d, 2), byte(d, 1), byte(d, 0)} {}
  // Compares 16 raw bytes, since an ID may hold zeros anywhere and is no C string. Null matches
  // nothing.
  bool is(const char* other) const noexcept { return other && std::memcmp(bytes.data(), other, 16) == 0; }
  const char* raw() const noexcept { return reinterpret_cast<const char*>(bytes.data()); }

 private:
  // Byte 3 is the most significant: 0x22888DDB shifted right by 24 leaves 0x22. The cast drops
  // whatever is above the wanted byte.
  static constexpr std::uint8_t byte(std::uint32_t w, int i) { return static_cast<std::uint8_t>(w >> (8 * i)); }
};

// A wrong digit here does not fail to compile: the two sides just no longer recognise the
// interface, and the query ends in kNoInterface.
inline constexpr Iid kFUnknown{0x00000000, 0x00000000, 0xC0000000, 0x00000046};
inline constexpr Iid kIPluginBase{0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625};
inline constexpr Iid kIPluginFactory{0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F};
inline constexpr Iid kIPluginFactory2{0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB};
inline constexpr Iid kIPluginFactory3{0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931};
inline constexpr Iid kIComponent{0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802};
inline constexpr Iid kIAudioProcessor{0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D};
inline constexpr Iid kIProcessContextRequirements{0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0};
inline constexpr Iid kIEditController{0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E};
inline constexpr Iid kIMidiMapping{0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5};
inline constexpr Iid kIHostApplication{0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5};
inline constexpr Iid kIComponentHandler{0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6};
inline constexpr Iid kIBStream{0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B};
inline constexpr Iid kIEventList{0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44};
inline constexpr Iid kIParameterChanges{0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D};
inline constexpr Iid kIParamValueQueue{0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA};
inline constexpr Iid kIPlugView{0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29};
inline constexpr Iid kIRunLoop{0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389};
inline constexpr Iid kITimerHandler{0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9};
inline constexpr Iid kIEventHandler{0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983};
inline constexpr Iid kIPlugFrame{0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3};
inline constexpr Iid kIComponentHandler2{0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC};

// The methods are the ABI: none of these classes may gain a virtual destructor or a member. A
// parameter the reference declares by reference is declared here as the pointer it is passed as,
// so that a host's null can be answered rather than met.
class FUnknown {
 public:
  // What goes into obj must be the pointer to the interface asked for, cast to that base before it
  // becomes void*. In a class with several bases each has its own vtable pointer, and the address
  // of the whole object would lead to the wrong methods.
  virtual tresult queryInterface(const TUID iid, void** obj) = 0;
  // The returned count is no basis for decisions: Ticker, for one, answers 1 whatever the host
  // does.
  virtual std::uint32_t addRef() = 0;
  virtual std::uint32_t release() = 0;
};

// The factory's records.
struct PFactoryInfo {
  char8 vendor[64];
  char8 url[256];
  char8 email[128];
  std::int32_t flags;
};
// The first four fields are the same, at the same offsets, in PClassInfo2: 16 + 4 + 32 + 64 = 116
// bytes, where classFlags then follows.
struct PClassInfo {
  char cid[16];
  std::int32_t cardinality;
  char8 category[32];
  char8 name[64];
};
struct PClassInfo2 {
  char cid[16];
  std::int32_t cardinality;
  char8 category[32];
  char8 name[64];
  std::uint32_t classFlags;
  char8 subCategories[128];
  char8 vendor[64];
  char8 version[64];
  char8 sdkVersion[64];
};
// Only name, vendor, version and sdkVersion are UTF-16; the two category fields stay 8-bit. The
// sizes count units, so a 64-unit field fills 128 bytes, and copy_utf16 is to be given 64.
struct PClassInfoW {
  char cid[16];
  std::int32_t cardinality;
  char8 category[32];
  char16 name[64];
  std::uint32_t classFlags;
  char8 subCategories[128];
  char16 vendor[64];
  char16 version[64];
  char16 sdkVersion[64];
};
// These catch a field added, dropped or resized, but not two fields of the same size that changed
// places.
static_assert(sizeof(PFactoryInfo) == 452);
static_assert(sizeof(PClassInfo) == 116);
static_assert(sizeof(PClassInfo2) == 440);
static_assert(sizeof(PClassInfoW) == 696);

class IPluginFactory : public FUnknown {
 public:
  virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
  virtual std::int32_t countClasses() = 0;
  virtual tresult getClassInfo(std::int32_t index, PClassInfo* info) = 0;
  // Both IDs are 16 raw bytes in spite of the string type: kFUnknown begins with a zero byte, so a
  // string function would see it as empty.
  virtual tresult createInstance(FIDString cid, FIDString iid, void** obj) = 0;
};
// Each later version adds its methods after the inherited ones, so a pointer to the newest factory
// also serves a host that knows only the first.
class IPluginFactory2 : public IPluginFactory {
 public:
  virtual tresult getClassInfo2(std::int32_t index, PClassInfo2* info) = 0;
};
class IPluginFactory3 : public IPluginFactory2 {
 public:
  virtual tresult getClassInfoUnicode(std::int32_t index, PClassInfoW* info) = 0;
  virtual tresult setHostContext(FUnknown* context) = 0;
};

class IPluginBase : public FUnknown {
 public:
  // The context is a bare FUnknown: what the host offers, such as IHostApplication, is found by
  // querying it.
  virtual tresult initialize(FUnknown* context) = 0;
  virtual tresult terminate() = 0;
};

class IBStream : public FUnknown {
 public:
  // The count of bytes read comes back through the last parameter and can be smaller than the
  // count asked for, so a good result alone does not mean a full buffer.
  virtual tresult read(void* buffer, std::int32_t bytes, std::int32_t* read) = 0;
  virtual tresult write(void* buffer, std::int32_t bytes, std::int32_t* written) = 0;
  virtual tresult seek(std::int64_t pos, std::int32_t mode, std::int64_t* result) = 0;
  virtual tresult tell(std::int64_t* pos) = 0;
};

class IHostApplication : public FUnknown {
 public:
  // An array parameter is only a pointer in C++: the compiler does not check that the caller
  // really provides 128 units.
  virtual tresult getName(String128 name) = 0;
  virtual tresult createInstance(TUID cid, TUID iid, void** obj) = 0;
};

// Buses.
inline constexpr std::int32_t kAudio = 0, kEvent = 1;
// Media types and directions are both plain 32-bit integers with the values 0 and 1, so swapped
// arguments compile: getBusCount(kOutput, kAudio) asks for the event inputs.
inline constexpr std::int32_t kInput = 0, kOutput = 1;
inline constexpr std::int32_t kMain = 0;
inline constexpr std::uint32_t kDefaultActive = 1;
// Three words, 256 bytes of name and two more words make 276, with no padding.
struct BusInfo {
  std::int32_t mediaType;
  std::int32_t direction;
  std::int32_t channelCount;
  String128 name;
  std::int32_t busType;
  std::uint32_t flags;
};
static_assert(sizeof(BusInfo) == 276);
struct RoutingInfo {
  std::int32_t mediaType;
  std::int32_t busIndex;
  std::int32_t channel;
};

// Deriving from IPluginBase puts initialize and terminate in the vtable before the methods below.
class IComponent : public IPluginBase {
 public:
  virtual tresult getControllerClassId(TUID classId) = 0;
  virtual tresult setIoMode(std::int32_t mode) = 0;
  virtual std::int32_t getBusCount(std::int32_t type, std::int32_t dir) = 0;
  virtual tresult getBusInfo(std::int32_t type, std::int32_t dir, std::int32_t index, BusInfo* bus) = 0;
  virtual tresult getRoutingInfo(RoutingInfo* in, RoutingInfo* out) = 0;
  virtual tresult activateBus(std::int32_t type, std::int32_t dir, std::int32_t index, TBool state) = 0;
  virtual tresult setActive(TBool state) = 0;
  virtual tresult setState(IBStream* state) = 0;
  virtual tresult getState(IBStream* state) = 0;
};

// Events.
inline constexpr std::uint16_t kNoteOnEvent = 0, kNoteOffEvent = 1;
// Pitch and channel are signed 16-bit, so schedule_notes checks or clamps them before narrowing to
// 8 bits. Velocity is a fraction of full strength: 0.5 times 127 is 63.5, which rounds to 64.
struct NoteOnEvent {
  std::int16_t channel;
  std::int16_t pitch;
  float tuning;
  float velocity;
  std::int32_t length;
  std::int32_t noteId;
};
// Not laid out like NoteOnEvent: velocity is at byte 4 here and at byte 8 there, where byte 4
// holds tuning. The type must therefore be checked before either member of the union is read.
struct NoteOffEvent {
  std::int16_t channel;
  std::int16_t pitch;
  float velocity;
  std::int32_t noteId;
  float tuning;
};
// The header takes 20 bytes and the pointer in the union aligns it to byte 24, where 24 more make
// 48. With the two note kinds alone the record would be 40 bytes, and a host writing a larger
// event would run past its end.
struct Event {
  std::int32_t busIndex;
  std::int32_t sampleOffset;
  double ppqPosition;
  std::uint16_t flags;
  std::uint16_t type;
  union {
    NoteOnEvent noteOn;
    NoteOffEvent noteOff;
    // The largest of the other kinds: a text event (two words, a length and a pointer).
    struct {
      std::uint32_t a, b, c;
      const char16* text;
    } largest;
  };
};
static_assert(sizeof(Event) == 48);

class IEventList : public FUnknown {
 public:
  virtual std::int32_t getEventCount() = 0;
  // The host fills a record the caller owns. It can fail for one index, which schedule_notes skips
  // before going on with the next.
  virtual tresult getEvent(std::int32_t index, Event* e) = 0;
  virtual tresult addEvent(Event* e) = 0;
};

// Holds the changes of one parameter within one buffer, each point a value and the sample offset
// at which it applies.
class IParamValueQueue : public FUnknown {
 public:
  virtual ParamID getParameterId() = 0;
  virtual std::int32_t getPointCount() = 0;
  virtual tresult getPoint(std::int32_t index, std::int32_t* sampleOffset, ParamValue* value) = 0;
  virtual tresult addPoint(std::int32_t sampleOffset, ParamValue value, std::int32_t* index) = 0;
};
class IParameterChanges : public FUnknown {
 public:
  virtual std::int32_t getParameterCount() = 0;
  // Can return null, which schedule_changes passes over. The queue stays the host's, and is not
  // released there.
  virtual IParamValueQueue* getParameterData(std::int32_t index) = 0;
  virtual IParamValueQueue* addParameterData(const ParamID* id, std::int32_t* index) = 0;
};

// Processing.
inline constexpr std::int32_t kSample32 = 0, kSample64 = 1;
// ProcessModes: as heard, ahead of hearing, or an export faster than real time.
inline constexpr std::int32_t kRealtime = 0, kPrefetch = 1, kOffline = 2;
// A mask with one bit for each speaker: left 1 and right 2 make 3.
inline constexpr SpeakerArrangement kStereo = 3;
// Three words take 12 bytes, and 4 of padding bring the double to its 8-byte boundary, hence 24.
struct ProcessSetup {
  std::int32_t processMode;
  std::int32_t symbolicSampleSize;
  std::int32_t maxSamplesPerBlock;
  double sampleRate;
};
static_assert(sizeof(ProcessSetup) == 24);
struct AudioBusBuffers {
  std::int32_t numChannels;
  // One bit for each channel, set where a channel is silent. Plugin::process clears them all, so
  // the host takes no rendered channel for silence.
  std::uint64_t silenceFlags;
  // Nothing in this record tells which pointer holds: that is symbolicSampleSize in ProcessData,
  // which Plugin::process checks before it reads channelBuffers32.
  union {
    float** channelBuffers32;
    double** channelBuffers64;
  };
};
static_assert(sizeof(AudioBusBuffers) == 24);
// Declared and not defined: ProcessData only carries a pointer to it, so its layout is not needed
// here.
struct ProcessContext;
// Five words and 4 bytes of padding come before seven pointers: 24 + 56 = 80. Plugin::process
// accepts null lists, no outputs and a buffer of 0 samples, which can still bring events and
// parameter changes.
struct ProcessData {
  std::int32_t processMode;
  std::int32_t symbolicSampleSize;
  std::int32_t numSamples;
  std::int32_t numInputs;
  std::int32_t numOutputs;
  AudioBusBuffers* inputs;
  AudioBusBuffers* outputs;
  IParameterChanges* inputParameterChanges;
  IParameterChanges* outputParameterChanges;
  IEventList* inputEvents;
  IEventList* outputEvents;
  ProcessContext* processContext;
};
static_assert(sizeof(ProcessData) == 80);
inline constexpr std::uint32_t kInfiniteTail = 0xFFFFFFFFu;

class IAudioProcessor : public FUnknown {
 public:
  // Each array has one entry for a bus, not for a channel: a single stereo output is numOuts 1
  // with the entry kStereo.
  virtual tresult setBusArrangements(SpeakerArrangement* inputs, std::int32_t numIns, SpeakerArrangement* outputs,
                                     std::int32_t numOuts) = 0;
  virtual tresult getBusArrangement(std::int32_t dir, std::int32_t index, SpeakerArrangement* arr) = 0;
  virtual tresult canProcessSampleSize(std::int32_t symbolicSampleSize) = 0;
  virtual std::uint32_t getLatencySamples() = 0;
  virtual tresult setupProcessing(ProcessSetup* setup) = 0;
  virtual tresult setProcessing(TBool state) = 0;
  // Called on the audio thread for each buffer, so an implementation must not block.
  virtual tresult process(ProcessData* data) = 0;
  virtual std::uint32_t getTailSamples() = 0;
};

class IProcessContextRequirements : public FUnknown {
 public:
  virtual std::uint32_t getProcessContextRequirements() = 0;
};

// Parameters.
inline constexpr std::int32_t kCanAutomate = 1, kIsHidden = 16;
// The ID and three titles of 256 bytes end at 772, stepCount at 776, which is already a multiple
// of 8, so the double needs no padding. A stepCount of 0 means a continuous parameter.
struct ParameterInfo {
  ParamID id;
  String128 title;
  String128 shortTitle;
  String128 units;
  std::int32_t stepCount;
  ParamValue defaultNormalizedValue;
  std::int32_t unitId;
  std::int32_t flags;
};
static_assert(sizeof(ParameterInfo) == 792);

class IComponentHandler : public FUnknown {
 public:
  // An edit by the user goes beginEdit, performEdit as often as the value moves, then endEdit, so
  // that the host can record it as one gesture.
  virtual tresult beginEdit(ParamID id) = 0;
  virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0;
  virtual tresult endEdit(ParamID id) = 0;
  virtual tresult restartComponent(std::int32_t flags) = 0;
};

// Does not derive from IComponentHandler, so it is reached by queryInterface on the handler and
// not by a cast.
class IComponentHandler2 : public FUnknown {
 public:
  virtual tresult setDirty(TBool state) = 0;
  virtual tresult requestOpenEditor(FIDString name) = 0;
  virtual tresult startGroupEdit() = 0;
  virtual tresult finishGroupEdit() = 0;
};

// The editor's view and the host's frame around it.
struct ViewRect {
  // Edges, not a size: the width is right - left and the height bottom - top.
  std::int32_t left, top, right, bottom;
};
// Declared ahead because the view and the frame name each other in their methods.
class IPlugFrame;
class IPlugView : public FUnknown {
 public:
  virtual tresult isPlatformTypeSupported(FIDString type) = 0;
  virtual tresult attached(void* parent, FIDString type) = 0;
  virtual tresult removed() = 0;
  virtual tresult onWheel(float distance) = 0;
  virtual tresult onKeyDown(char16 key, std::int16_t keyCode, std::int16_t modifiers) = 0;
  virtual tresult onKeyUp(char16 key, std::int16_t keyCode, std::int16_t modifiers) = 0;
  virtual tresult getSize(ViewRect* size) = 0;
  virtual tresult onSize(ViewRect* newSize) = 0;
  virtual tresult onFocus(TBool state) = 0;
  virtual tresult setFrame(IPlugFrame* frame) = 0;
  virtual tresult canResize() = 0;
  // The rectangle goes both ways: the host proposes a size and the view alters it in place to one
  // it accepts.
  virtual tresult checkSizeConstraint(ViewRect* rect) = 0;
};
class IPlugFrame : public FUnknown {
 public:
  virtual tresult resizeView(IPlugView* view, ViewRect* newSize) = 0;
};

// setState and getState have the same signatures as in IComponent, so a class deriving from both
// overrides both pairs with one function each and cannot tell which interface was called.
class IEditController : public IPluginBase {
 public:
  virtual tresult setComponentState(IBStream* state) = 0;
  virtual tresult setState(IBStream* state) = 0;
  virtual tresult getState(IBStream* state) = 0;
  virtual std::int32_t getParameterCount() = 0;
  virtual tresult getParameterInfo(std::int32_t paramIndex, ParameterInfo* info) = 0;
  virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) = 0;
  virtual tresult getParamValueByString(ParamID id, char16* string, ParamValue* valueNormalized) = 0;
  virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
  virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
  virtual ParamValue getParamNormalized(ParamID id) = 0;
  virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
  virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
  // Returns the view itself and not a result code, so null is the only way to say there is none.
  // The caller takes over the reference.
  virtual IPlugView* createView(FIDString name) = 0;
};

// Controllers do not come as events in VST3: the host asks here which parameter stands for one,
// then sends its moves through IParameterChanges.
class IMidiMapping : public FUnknown {
 public:
  virtual tresult getMidiControllerAssignment(std::int32_t busIndex, std::int16_t channel, std::int16_t controller,
                                              ParamID* id) = 0;
};
// Above the MIDI controller numbers, 0 to 127, so bend can share their parameter without being
// taken for one.
inline constexpr std::int16_t kPitchBend = 129;

// The Linux host's run loop, asked of the host's context.
class ITimerHandler : public FUnknown {
 public:
  virtual void onTimer() = 0;
};
class IEventHandler : public FUnknown {
 public:
  virtual void onFDIsSet(int fd) = 0;
};
class IRunLoop : public FUnknown {
 public:
  virtual tresult registerEventHandler(IEventHandler* handler, int fd) = 0;
  virtual tresult unregisterEventHandler(IEventHandler* handler) = 0;
  // The host keeps the bare handler pointer and calls it until it is unregistered. A handler that
  // does not count references, like Ticker, must unregister before it is destroyed.
  virtual tresult registerTimer(ITimerHandler* handler, std::uint64_t milliseconds) = 0;
  virtual tresult unregisterTimer(ITimerHandler* handler) = 0;
};

}  // namespace tessaline_vst::vst
