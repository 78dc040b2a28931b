#include "Audio/VST/CPluginFactory.h"

#include <cstring>

#include <gtest/gtest.h>

#include "base/source/fobject.h"
#include "pluginterfaces/vst/ivstcomponent.h"

namespace qor {
namespace {

using namespace Steinberg;

// A component that counts its live instances.
class CCountedObject : public FObject, public Vst::IComponent {
public:
    CCountedObject() { ++live; }
    ~CCountedObject() override { --live; }
    tresult PLUGIN_API initialize(FUnknown*) override { return kResultOk; }
    tresult PLUGIN_API terminate() override { return kResultOk; }
    tresult PLUGIN_API getControllerClassId(TUID) override { return kNotImplemented; }
    tresult PLUGIN_API setIoMode(Vst::IoMode) override { return kNotImplemented; }
    int32 PLUGIN_API getBusCount(Vst::MediaType, Vst::BusDirection) override { return 0; }
    tresult PLUGIN_API getBusInfo(Vst::MediaType, Vst::BusDirection, int32, Vst::BusInfo&) override {
        return kResultFalse;
    }
    tresult PLUGIN_API getRoutingInfo(Vst::RoutingInfo&, Vst::RoutingInfo&) override { return kNotImplemented; }
    tresult PLUGIN_API activateBus(Vst::MediaType, Vst::BusDirection, int32, TBool) override { return kResultFalse; }
    tresult PLUGIN_API setActive(TBool) override { return kResultOk; }
    tresult PLUGIN_API setState(IBStream*) override { return kResultOk; }
    tresult PLUGIN_API getState(IBStream*) override { return kResultOk; }
    OBJ_METHODS(CCountedObject, FObject)
    DEFINE_INTERFACES
    DEF_INTERFACE(Vst::IComponent)
    END_DEFINE_INTERFACES(FObject)
    REFCOUNT_METHODS(FObject)

    static FUnknown* create(void* context) {
        ++*static_cast<int*>(context);
        return static_cast<Vst::IComponent*>(new CCountedObject);
    }
    static inline int live = 0;
};

const TUID kCid = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

PClassInfo2 classInfo() {
    return PClassInfo2(kCid, PClassInfo::kManyInstances, "Audio Module Class", "Test", 0, "Fx", "", "1.0.0",
                       "VST 3.6.5");
}

TEST(CPluginFactory, AnswersItsInfoAndOneRegisteredClass) {
    auto* factory = new CPluginFactory(PFactoryInfo("Vendor", "https://x", "a@b", PFactoryInfo::kUnicode));
    int created = 0;
    ASSERT_TRUE(factory->registerClass(classInfo(), &CCountedObject::create, &created));

    PFactoryInfo info;
    EXPECT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "Vendor");
    EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);
    EXPECT_EQ(factory->countClasses(), 1);

    PClassInfo plain;
    PClassInfo2 second;
    PClassInfoW wide;
    ASSERT_EQ(factory->getClassInfo(0, &plain), kResultOk);
    ASSERT_EQ(factory->getClassInfo2(0, &second), kResultOk);
    ASSERT_EQ(factory->getClassInfoUnicode(0, &wide), kResultOk);
    EXPECT_EQ(std::memcmp(plain.cid, kCid, 16), 0);
    EXPECT_STREQ(plain.category, "Audio Module Class");
    EXPECT_STREQ(second.subCategories, "Fx");
    EXPECT_STREQ(second.sdkVersion, "VST 3.6.5");
    EXPECT_EQ(wide.name[0], u'T');
    EXPECT_EQ(wide.sdkVersion[4], u'3');
    for (int32 index : {-1, 1}) {
        SCOPED_TRACE(index);
        EXPECT_NE(factory->getClassInfo(index, &plain), kResultOk);
        EXPECT_NE(factory->getClassInfo2(index, &second), kResultOk);
        EXPECT_NE(factory->getClassInfoUnicode(index, &wide), kResultOk);
    }
    EXPECT_EQ(factory->release(), 0u);
}

TEST(CPluginFactory, CreateInstanceHandsOverOneReferenceOfTheAskedInterface) {
    auto* factory = new CPluginFactory(PFactoryInfo());
    int created = 0;
    ASSERT_TRUE(factory->registerClass(classInfo(), &CCountedObject::create, &created));

    void* obj = nullptr;
    ASSERT_EQ(factory->createInstance(reinterpret_cast<FIDString>(kCid), Vst::IComponent::iid, &obj), kResultOk);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(CCountedObject::live, 1);
    EXPECT_EQ(static_cast<Vst::IComponent*>(obj)->release(), 0u) << "the host holds the only reference";
    EXPECT_EQ(CCountedObject::live, 0);

    // An interface the class lacks: the new object is destroyed again.
    obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->createInstance(reinterpret_cast<FIDString>(kCid), IPluginFactory::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(CCountedObject::live, 0);
    EXPECT_EQ(created, 2);

    const TUID other = {};
    EXPECT_EQ(factory->createInstance(reinterpret_cast<FIDString>(other), Vst::IComponent::iid, &obj), kNoInterface);
    EXPECT_EQ(created, 2) << "an unknown class id creates nothing";
    factory->release();
}

TEST(CPluginFactory, QueriesReachEveryFactoryVersion) {
    auto* factory = new CPluginFactory(PFactoryInfo());
    for (const TUID* iid : {&IPluginFactory::iid.toTUID(), &IPluginFactory2::iid.toTUID(),
                            &IPluginFactory3::iid.toTUID(), &FUnknown::iid.toTUID()}) {
        void* obj = nullptr;
        ASSERT_EQ(factory->queryInterface(*iid, &obj), kResultOk);
        EXPECT_NE(obj, nullptr);
        static_cast<FUnknown*>(obj)->release();
    }
    void* obj = nullptr;
    EXPECT_EQ(factory->queryInterface(Vst::IComponent::iid, &obj), kNoInterface);
    EXPECT_EQ(factory->release(), 0u);
}

}  // namespace
}  // namespace qor
