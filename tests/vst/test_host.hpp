#pragma once
// A small VST3 host for the plug-in's tests: the bundle opened with dlopen as a host opens it,
// and the host's own objects (its application with an optional run loop, streams, event and
// parameter-change lists, a component handler). Every object logs the interface IDs it was
// asked for and does not know, so that a test shows what the plug-in looked for.
#include <dlfcn.h>
#include <poll.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessaline-vst/vst3.hpp"

namespace sorvane_test::vsthost {

namespace vst = tessaline_vst::vst;

inline std::filesystem::path bundle_file() {
  return std::filesystem::path(SORVANE_VST_BUNDLE) / "Contents" / "x86_64-linux" / "Sorvane.so";
}

// The IIDs asked of the host's objects that they did not answer, as hex text.
inline std::vector<std::string>& unknown_iids() {
  static std::vector<std::string> log;
  return log;
}
inline std::string iid_text(const char* iid) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    const auto b = static_cast<unsigned char>(iid[i]);
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}
inline vst::tresult not_known(const char* iid, void** obj) {
  static std::mutex lock;
  std::lock_guard g(lock);
  unknown_iids().push_back(iid_text(iid));
  if (obj) *obj = nullptr;
  return vst::kNoInterface;
}

// Host objects live on the test's stack: their counts are kept only to be checked. Each answers
// FUnknown and its own interface.
template <class I>
class HostObject : public I {
 public:
  explicit HostObject(const vst::Iid& own) : own_(own) {}
  vst::tresult queryInterface(const vst::TUID iid, void** obj) override {
    if (vst::kFUnknown.is(iid) || own_.is(iid)) {
      addRef();
      *obj = static_cast<I*>(this);
      return vst::kResultOk;
    }
    return not_known(iid, obj);
  }
  std::uint32_t addRef() override { return ++refs; }
  std::uint32_t release() override { return --refs; }
  std::atomic<std::int32_t> refs{1};

 private:
  vst::Iid own_;
};

class RunLoop final : public HostObject<vst::IRunLoop> {
 public:
  RunLoop() : HostObject(vst::kIRunLoop) {}
  vst::tresult registerEventHandler(vst::IEventHandler* h, int fd) override {
    handlers.emplace_back(h, fd);
    return vst::kResultOk;
  }
  vst::tresult unregisterEventHandler(vst::IEventHandler* h) override {
    std::erase_if(handlers, [h](const auto& e) { return e.first == h; });
    return vst::kResultOk;
  }
  vst::tresult registerTimer(vst::ITimerHandler* h, std::uint64_t ms) override {
    timers.push_back(h);
    periods.push_back(ms);
    return vst::kResultOk;
  }
  vst::tresult unregisterTimer(vst::ITimerHandler* h) override {
    std::erase(timers, h);
    return vst::kResultOk;
  }
  // The timers, after the handlers of the descriptors that are readable now. A copy of each
  // list: a handler may unregister itself.
  void fire() {
    for (auto [h, fd] : std::vector(handlers)) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 0) > 0) h->onFDIsSet(fd);
    }
    for (auto* t : std::vector(timers)) t->onTimer();
  }
  std::vector<vst::ITimerHandler*> timers;
  std::vector<std::pair<vst::IEventHandler*, int>> handlers;
  std::vector<std::uint64_t> periods;
};

// The frame around an editor: its run loop (when given) and the sizes the view asked for, each
// given back to the view at once as a host that allows them does.
class Frame final : public HostObject<vst::IPlugFrame> {
 public:
  explicit Frame(RunLoop* loop) : HostObject(vst::kIPlugFrame), loop_(loop) {}
  vst::tresult queryInterface(const vst::TUID iid, void** obj) override {
    if (loop_ && vst::kIRunLoop.is(iid)) return loop_->queryInterface(iid, obj);
    return HostObject::queryInterface(iid, obj);
  }
  vst::tresult resizeView(vst::IPlugView* view, vst::ViewRect* rect) override {
    asked.push_back(*rect);
    return view->onSize(rect);
  }
  std::vector<vst::ViewRect> asked;

 private:
  RunLoop* loop_;
};

class HostApp final : public HostObject<vst::IHostApplication> {
 public:
  explicit HostApp(RunLoop* loop = nullptr) : HostObject(vst::kIHostApplication), loop_(loop) {}
  vst::tresult queryInterface(const vst::TUID iid, void** obj) override {
    if (loop_ && vst::kIRunLoop.is(iid)) return loop_->queryInterface(iid, obj);
    return HostObject::queryInterface(iid, obj);
  }
  vst::tresult getName(vst::String128 name) override {
    const char16_t text[] = u"Test host";
    std::memcpy(name, text, sizeof text);
    return vst::kResultOk;
  }
  vst::tresult createInstance(vst::TUID, vst::TUID, void** obj) override {
    *obj = nullptr;
    return vst::kNotImplemented;
  }

 private:
  RunLoop* loop_;
};

// A memory stream: reads from `bytes` at `at`, writes append; `chunk` limits each call.
class Stream final : public HostObject<vst::IBStream> {
 public:
  Stream() : HostObject(vst::kIBStream) {}
  vst::tresult read(void* buffer, std::int32_t n, std::int32_t* got) override {
    if (endless) {
      std::memset(buffer, ' ', static_cast<std::size_t>(n));
      if (got) *got = n;
      return vst::kResultOk;
    }
    const std::size_t take = std::min({static_cast<std::size_t>(n), bytes.size() - at, chunk});
    std::memcpy(buffer, bytes.data() + at, take);
    at += take;
    if (got) *got = static_cast<std::int32_t>(take);
    return vst::kResultOk;
  }
  vst::tresult write(void* buffer, std::int32_t n, std::int32_t* put) override {
    if (fail_writes) return vst::kResultFalse;
    const std::size_t take = std::min(static_cast<std::size_t>(n), chunk);
    bytes.append(static_cast<const char*>(buffer), take);
    if (put) *put = static_cast<std::int32_t>(take);
    return vst::kResultOk;
  }
  vst::tresult seek(std::int64_t, std::int32_t, std::int64_t*) override { return vst::kNotImplemented; }
  vst::tresult tell(std::int64_t* pos) override {
    if (pos) *pos = static_cast<std::int64_t>(at);
    return vst::kResultOk;
  }
  std::string bytes;
  std::size_t at = 0;
  std::size_t chunk = std::size_t{1} << 30;
  bool fail_writes = false;
  bool endless = false;
};

class Events final : public HostObject<vst::IEventList> {
 public:
  Events() : HostObject(vst::kIEventList) {}
  std::int32_t getEventCount() override { return static_cast<std::int32_t>(list.size()); }
  vst::tresult getEvent(std::int32_t i, vst::Event* e) override {
    if (i < 0 || static_cast<std::size_t>(i) >= list.size() || !e) return vst::kInvalidArgument;
    *e = list[static_cast<std::size_t>(i)];
    return vst::kResultOk;
  }
  vst::tresult addEvent(vst::Event* e) override {
    list.push_back(*e);
    return vst::kResultOk;
  }
  void note_on(std::int32_t offset, std::int16_t pitch, float velocity, std::int16_t channel = 0) {
    vst::Event e{};
    e.sampleOffset = offset;
    e.type = vst::kNoteOnEvent;
    e.noteOn = {channel, pitch, 0.0f, velocity, 0, -1};
    list.push_back(e);
  }
  void note_off(std::int32_t offset, std::int16_t pitch, std::int16_t channel = 0) {
    vst::Event e{};
    e.sampleOffset = offset;
    e.type = vst::kNoteOffEvent;
    e.noteOff = {channel, pitch, 0.0f, -1, 0.0f};
    list.push_back(e);
  }
  std::vector<vst::Event> list;
};

class Queue final : public HostObject<vst::IParamValueQueue> {
 public:
  explicit Queue(vst::ParamID param) : HostObject(vst::kIParamValueQueue), id(param) {}
  vst::ParamID getParameterId() override { return id; }
  std::int32_t getPointCount() override { return static_cast<std::int32_t>(points.size()); }
  vst::tresult getPoint(std::int32_t i, std::int32_t* offset, vst::ParamValue* value) override {
    if (i < 0 || static_cast<std::size_t>(i) >= points.size()) return vst::kInvalidArgument;
    *offset = points[static_cast<std::size_t>(i)].first;
    *value = points[static_cast<std::size_t>(i)].second;
    return vst::kResultOk;
  }
  vst::tresult addPoint(std::int32_t offset, vst::ParamValue v, std::int32_t* index) override {
    points.emplace_back(offset, v);
    if (index) *index = static_cast<std::int32_t>(points.size()) - 1;
    return vst::kResultOk;
  }
  vst::ParamID id;
  std::vector<std::pair<std::int32_t, double>> points;
};

class Changes final : public HostObject<vst::IParameterChanges> {
 public:
  Changes() : HostObject(vst::kIParameterChanges) {}
  std::int32_t getParameterCount() override { return static_cast<std::int32_t>(queues.size()); }
  vst::IParamValueQueue* getParameterData(std::int32_t i) override {
    if (i < 0 || static_cast<std::size_t>(i) >= queues.size()) return nullptr;
    return queues[static_cast<std::size_t>(i)];
  }
  vst::IParamValueQueue* addParameterData(const vst::ParamID*, std::int32_t*) override { return nullptr; }
  std::vector<vst::IParamValueQueue*> queues;
};

class Handler final : public HostObject<vst::IComponentHandler> {
 public:
  Handler() : HostObject(vst::kIComponentHandler) {}
  vst::tresult beginEdit(vst::ParamID) override { return vst::kResultOk; }
  vst::tresult performEdit(vst::ParamID, vst::ParamValue) override { return vst::kResultOk; }
  vst::tresult endEdit(vst::ParamID) override { return vst::kResultOk; }
  vst::tresult restartComponent(std::int32_t) override { return vst::kResultOk; }
};

// JACK's client library, which the module links, news two objects in its static constructors and
// never deletes them: unloaded with the module, it would show 96 bytes lost to the leak checker,
// under no name. Kept loaded for the whole test program, as a host that uses JACK keeps it, so
// that what the checker finds after dlclose is the module's own.
inline void keep_jack_loaded() {
  static void* const jack = dlopen("libjack.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  (void)jack;
}

// The bundle's module, opened as a host opens it: dlopen, ModuleEntry; ModuleExit and dlclose
// when dropped.
class Module {
 public:
  Module() {
    keep_jack_loaded();
    handle_ = dlopen(bundle_file().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      error = dlerror();
      return;
    }
    using Entry = bool (*)(void*);
    entry_ok = reinterpret_cast<Entry>(dlsym(handle_, "ModuleEntry"))(handle_);
    get_factory = reinterpret_cast<vst::IPluginFactory* (*)()>(dlsym(handle_, "GetPluginFactory"));
  }
  ~Module() { close(); }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  bool close() {
    if (!handle_) return false;
    using Exit = bool (*)();
    const bool exited = reinterpret_cast<Exit>(dlsym(handle_, "ModuleExit"))();
    // SORVANE_TEST_KEEP_MODULE=1 leaves the module loaded, so that what the leak checker reports
    // at the end still has the module's names in its stacks.
    const char* keep = std::getenv("SORVANE_TEST_KEEP_MODULE");
    if (!keep || std::string_view(keep) != "1") dlclose(handle_);
    handle_ = nullptr;
    return exited;
  }
  explicit operator bool() const { return handle_ != nullptr; }
  void* handle() const { return handle_; }

  std::string error;
  bool entry_ok = false;
  vst::IPluginFactory* (*get_factory)() = nullptr;

 private:
  void* handle_ = nullptr;
};

// The threads of this process now, by name.
inline std::vector<std::string> thread_names() {
  std::vector<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::FILE* f = std::fopen((task.path() / "comm").c_str(), "r");
    if (!f) continue;
    char buf[64] = {};
    if (std::fgets(buf, sizeof buf, f)) {
      std::string name(buf);
      while (!name.empty() && name.back() == '\n') name.pop_back();
      names.push_back(name);
    }
    std::fclose(f);
  }
  return names;
}

}  // namespace sorvane_test::vsthost
