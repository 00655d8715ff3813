// The module's entry: its three exports and the factory that describes the one instrument class
// and makes its instances.
#include <atomic>
#include <mutex>

#include "tessaline-core/stream/layers/layer_pool.hpp"
#include "tessaline-vst/plugin.hpp"
#include "tessaline-vst/support.hpp"
#include "tessaline-vst/vst3.hpp"

namespace tessaline_vst {
namespace {

constexpr unsigned char kClassId[16] = {0x16, 0x29, 0xCB, 0xF5, 0x15, 0xF3, 0x54, 0x46,
                                        0xBC, 0xB0, 0xE6, 0xA9, 0x9B, 0x86, 0xBE, 0xFD};
constexpr std::int32_t kManyInstances = 0x7FFFFFFF;
constexpr std::int32_t kUnicode = 16;
constexpr const char* kCategory = "Audio Module Class";
constexpr const char* kName = "Sorvane";
constexpr const char* kSubCategories = "Instrument";
constexpr const char* kVendor = "Quillmere";
constexpr const char* kVersion = "1.0.0";
constexpr const char* kSdkVersion = "VST 3.8.0";

template <class Info>
void fill_basic(Info& info) {
  std::memcpy(info.cid, kClassId, 16);
  info.cardinality = kManyInstances;
  copy_bytes(kCategory, info.category, sizeof info.category);
}

class Factory final : public vst::IPluginFactory3 {
 public:
  vst::tresult queryInterface(const vst::TUID iid, void** obj) override {
    if (!obj) return vst::kInvalidArgument;
    if (vst::kFUnknown.is(iid) || vst::kIPluginFactory.is(iid)) {
      *obj = static_cast<vst::IPluginFactory*>(this);
    } else if (vst::kIPluginFactory2.is(iid)) {
      *obj = static_cast<vst::IPluginFactory2*>(this);
    } else if (vst::kIPluginFactory3.is(iid)) {
      *obj = static_cast<vst::IPluginFactory3*>(this);
    } else {
      return vst::kNoInterface;
    }
    addRef();
    return vst::kResultOk;
  }
  std::uint32_t addRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  std::uint32_t release() override {
    const std::uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

  vst::tresult getFactoryInfo(vst::PFactoryInfo* info) override {
    if (!info) return vst::kInvalidArgument;
    *info = vst::PFactoryInfo{};
    copy_bytes(kVendor, info->vendor, sizeof info->vendor);
    copy_bytes("https://quillmere.example/sorvane", info->url, sizeof info->url);
    copy_bytes("support@quillmere.example", info->email, sizeof info->email);
    info->flags = kUnicode;
    return vst::kResultOk;
  }
  std::int32_t countClasses() override { return 1; }
  vst::tresult getClassInfo(std::int32_t index, vst::PClassInfo* info) override {
    if (index != 0 || !info) return vst::kInvalidArgument;
    *info = vst::PClassInfo{};
    fill_basic(*info);
    copy_bytes(kName, info->name, sizeof info->name);
    return vst::kResultOk;
  }
  vst::tresult getClassInfo2(std::int32_t index, vst::PClassInfo2* info) override {
    if (index != 0 || !info) return vst::kInvalidArgument;
    *info = vst::PClassInfo2{};
    fill_basic(*info);
    copy_bytes(kName, info->name, sizeof info->name);
    info->classFlags = 0;
    copy_bytes(kSubCategories, info->subCategories, sizeof info->subCategories);
    copy_bytes(kVendor, info->vendor, sizeof info->vendor);
    copy_bytes(kVersion, info->version, sizeof info->version);
    copy_bytes(kSdkVersion, info->sdkVersion, sizeof info->sdkVersion);
    return vst::kResultOk;
  }
  vst::tresult getClassInfoUnicode(std::int32_t index, vst::PClassInfoW* info) override {
    if (index != 0 || !info) return vst::kInvalidArgument;
    *info = vst::PClassInfoW{};
    fill_basic(*info);
    copy_utf16(kName, info->name, 64);
    info->classFlags = 0;
    copy_bytes(kSubCategories, info->subCategories, sizeof info->subCategories);
    copy_utf16(kVendor, info->vendor, 64);
    copy_utf16(kVersion, info->version, 64);
    copy_utf16(kSdkVersion, info->sdkVersion, 64);
    return vst::kResultOk;
  }
  vst::tresult createInstance(vst::FIDString cid, vst::FIDString iid, void** obj) override {
    if (!cid || !iid || !obj) return vst::kInvalidArgument;
    if (std::memcmp(cid, kClassId, 16) != 0) return vst::kInvalidArgument;
    auto* plugin = new Plugin();
    const vst::tresult asked = plugin->queryInterface(iid, obj);
    plugin->release();
    return asked;
  }
  vst::tresult setHostContext(vst::FUnknown*) override { return vst::kResultOk; }

 private:
  ~Factory() = default;
  std::atomic<std::uint32_t> refs_{1};
};

std::mutex& entry_lock() {
  static std::mutex m;
  return m;
}
// ModuleEntry calls not yet matched by a ModuleExit.
std::uint32_t& entries() {
  static std::uint32_t n = 0;
  return n;
}

}  // namespace
}  // namespace tessaline_vst

extern "C" {

__attribute__((visibility("default"))) tessaline_vst::vst::IPluginFactory* GetPluginFactory() {
  return new tessaline_vst::Factory();
}
// A host may enter the module more than once (each dlopen); the last ModuleExit ends the threads
// the layers share. The module can stay loaded after its host's dlclose (another handle to it,
// a thread-local of a library on a host thread), so an entry after an exit starts them again.
__attribute__((visibility("default"))) bool ModuleEntry(void*) {
  std::lock_guard lock(tessaline_vst::entry_lock());
  if (tessaline_vst::entries()++ == 0) tessaline_core::stream::layers::LayerPool::begin_shared();
  return true;
}
// The host is done with the module: the threads the layers share end with it. An exit without
// an entry ends them too.
__attribute__((visibility("default"))) bool ModuleExit() {
  std::lock_guard lock(tessaline_vst::entry_lock());
  std::uint32_t& n = tessaline_vst::entries();
  if (n > 0) --n;
  if (n == 0) tessaline_core::stream::layers::LayerPool::end_shared();
  return true;
}
}
