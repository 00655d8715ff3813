// The module's exports and its factory as a host meets them: the one class and its records, the
// instances it makes and the interfaces they answer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/vst/instance.hpp"

namespace {

using namespace sorvane_test::vsthost;

// Drives the plug-in's factory through its raw interface calls and checks result codes, record
// contents and reference counts. The fixture opens a module and takes one factory, which a test
// then queries for newer factory interfaces or asks for instances. Ownership is a bare reference
// count: a pointer gained from a query or a creation has to be released by the code that asked for
// it, while the fixture gives back only its own factory. Refused queries are also checked for
// leaving the output pointer as it was.
std::u16string u16(const vst::char16* s) { return std::u16string(s); }

class Factory : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(module) << module.error;
    ASSERT_TRUE(module.entry_ok);
    factory = module.get_factory();
  }
  void TearDown() override {
    // TearDown runs even when an assertion ended SetUp before the factory was fetched, so the
    // pointer may still be null. The module is a member and is destroyed later, so this release
    // still runs in loaded code.
    if (factory) factory->release();
  }
  template <class I>
  I* as(const vst::Iid& iid) {
    void* obj = nullptr;
    return factory->queryInterface(iid.raw(), &obj) == vst::kResultOk ? static_cast<I*>(obj) : nullptr;
  }
  Module module;
  vst::IPluginFactory* factory = nullptr;
};

TEST_F(Factory, EachCallGivesAFactoryOfItsOwn) {
  // A shared factory would show as an equal pointer, or as a release that leaves a count above 0.
  vst::IPluginFactory* other = module.get_factory();
  EXPECT_NE(other, factory);
  EXPECT_EQ(other->release(), 0u);
  EXPECT_EQ(factory->countClasses(), 1) << "the first one still answers";
}

TEST_F(Factory, ItDescribesItsMakerAndTheOneInstrument) {
  vst::PFactoryInfo f{};
  ASSERT_EQ(factory->getFactoryInfo(&f), vst::kResultOk);
  EXPECT_STREQ(f.vendor, "Quillmere");
  EXPECT_EQ(f.flags, 16);
  EXPECT_EQ(factory->getFactoryInfo(nullptr), vst::kInvalidArgument);

  vst::PClassInfo c{};
  ASSERT_EQ(factory->getClassInfo(0, &c), vst::kResultOk);
  EXPECT_EQ(std::memcmp(c.cid, kClassId, 16), 0);
  EXPECT_EQ(c.cardinality, 0x7FFFFFFF);
  EXPECT_STREQ(c.category, "Audio Module Class");
  EXPECT_STREQ(c.name, "Sorvane");

  auto* f2 = as<vst::IPluginFactory2>(vst::kIPluginFactory2);
  ASSERT_NE(f2, nullptr);
  vst::PClassInfo2 c2{};
  ASSERT_EQ(f2->getClassInfo2(0, &c2), vst::kResultOk);
  EXPECT_STREQ(c2.subCategories, "Instrument");
  EXPECT_STREQ(c2.vendor, "Quillmere");
  EXPECT_STREQ(c2.version, "1.0.0");
  EXPECT_STREQ(c2.sdkVersion, "VST 3.8.0");
  EXPECT_EQ(c2.classFlags, 0u);
  f2->release();

  auto* f3 = as<vst::IPluginFactory3>(vst::kIPluginFactory3);
  ASSERT_NE(f3, nullptr);
  vst::PClassInfoW w{};
  // Filling the record with 0x55 first makes unwritten bytes visible. "Sorvane" takes indices 0 to
  // 6 and its terminator index 7, so a zero at name[8] must come from the factory.
  std::memset(&w, 0x55, sizeof w);
  ASSERT_EQ(f3->getClassInfoUnicode(0, &w), vst::kResultOk);
  EXPECT_EQ(u16(w.name), u"Sorvane");
  EXPECT_EQ(u16(w.vendor), u"Quillmere");
  EXPECT_EQ(u16(w.version), u"1.0.0");
  EXPECT_EQ(u16(w.sdkVersion), u"VST 3.8.0");
  EXPECT_STREQ(w.category, "Audio Module Class");
  EXPECT_EQ(w.name[8], 0) << "zero-filled after the text";
  EXPECT_EQ(f3->setHostContext(nullptr), vst::kResultOk);
  f3->release();
}

TEST_F(Factory, BadIndicesNullsAndUnknownInterfacesAreRefused) {
  vst::PClassInfo c{};
  EXPECT_EQ(factory->countClasses(), 1);
  EXPECT_EQ(factory->getClassInfo(1, &c), vst::kInvalidArgument);
  EXPECT_EQ(factory->getClassInfo(-1, &c), vst::kInvalidArgument);
  EXPECT_EQ(factory->getClassInfo(0, nullptr), vst::kInvalidArgument);
  // A pointer that is neither null nor an interface shows whether a refused query writes anything,
  // a null included.
  void* untouched = &c;
  EXPECT_EQ(factory->queryInterface(vst::kIComponent.raw(), &untouched), vst::kNoInterface);
  EXPECT_EQ(untouched, &c);
}

TEST_F(Factory, InstancesAreMadeForTheClassAndTheInterfacesItAnswers) {
  const char* cid = reinterpret_cast<const char*>(kClassId);
  struct Case {
    const char* what;
    vst::Iid iid;
    vst::tresult result;
  };
  // The last two rows name interfaces that exist but do not belong to the created object, so a
  // correct class ID alone is not enough.
  const Case cases[] = {
      {"IComponent", vst::kIComponent, vst::kResultOk},
      {"IAudioProcessor", vst::kIAudioProcessor, vst::kResultOk},
      {"IEditController", vst::kIEditController, vst::kResultOk},
      {"IMidiMapping", vst::kIMidiMapping, vst::kResultOk},
      {"IProcessContextRequirements", vst::kIProcessContextRequirements, vst::kResultOk},
      {"IPluginBase", vst::kIPluginBase, vst::kResultOk},
      {"FUnknown", vst::kFUnknown, vst::kResultOk},
      {"IPlugView", vst::kIPlugView, vst::kNoInterface},
      {"IPluginFactory", vst::kIPluginFactory, vst::kNoInterface},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    void* obj = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(factory->createInstance(cid, c.iid.raw(), &obj), c.result);
    if (c.result == vst::kResultOk) {
      ASSERT_NE(obj, nullptr);
      // A count of 0 also shows that creation dropped any reference of its own.
      EXPECT_EQ(static_cast<vst::FUnknown*>(obj)->release(), 0u) << "the object lives on the query's reference alone";
    }
  }
  // One bit is flipped in a different byte each turn, so a comparison that skipped or stopped
  // before any of the 16 bytes would accept one of these IDs.
  for (int byte = 0; byte < 16; ++byte) {
    unsigned char other[16];
    std::memcpy(other, kClassId, 16);
    other[byte] ^= 1;
    void* obj = nullptr;
    EXPECT_EQ(factory->createInstance(reinterpret_cast<const char*>(other), vst::kIComponent.raw(), &obj),
              vst::kInvalidArgument)
        << "byte " << byte;
  }
  void* obj = nullptr;
  EXPECT_EQ(factory->createInstance(nullptr, vst::kIComponent.raw(), &obj), vst::kInvalidArgument);
  EXPECT_EQ(factory->createInstance(cid, nullptr, &obj), vst::kInvalidArgument);
  EXPECT_EQ(factory->createInstance(cid, vst::kIComponent.raw(), nullptr), vst::kInvalidArgument);
}

TEST_F(Factory, EveryInterfaceOfAnInstanceLeadsToTheSameObject) {
  Instance one(module);
  ASSERT_EQ(one.created, vst::kResultOk);
  ASSERT_NE(one.processor, nullptr);
  ASSERT_NE(one.controller, nullptr);
  ASSERT_NE(one.mapping, nullptr);
  void* back = nullptr;
  // Asking a secondary interface for IComponent must lead back to the pointer that creation gave.
  // The query adds a reference, which is released before the instance closes.
  ASSERT_EQ(one.mapping->queryInterface(vst::kIComponent.raw(), &back), vst::kResultOk);
  EXPECT_EQ(back, one.component);
  static_cast<vst::FUnknown*>(back)->release();
  void* untouched = &back;
  EXPECT_EQ(one.controller->queryInterface(vst::kIPlugView.raw(), &untouched), vst::kNoInterface);
  EXPECT_EQ(untouched, &back);
}

TEST(Module, ExitBeforeAnyInstanceAnswersTrue) {
  // The fixture is not used because its SetUp already takes a factory, and here the exit comes
  // with nothing asked of the module.
  Module m;
  ASSERT_TRUE(m) << m.error;
  EXPECT_TRUE(m.close());
}

}  // namespace
