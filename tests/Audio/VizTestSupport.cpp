/*
 * Builds a small object tree in which a CAudioVizCollector can run, and decodes the data it
 * writes. CVizSharedRoot holds the parameter definitions; each CVizInstance binds its own
 * parameters to them and has its own environment, parameter collector and viz collector. A test
 * sets values, calls block to carry them through one audio block, then fetches bytes with vizData,
 * which readVizBody turns back into runs and records.
 */
#include "Audio/VizTestSupport.h"

#include <gtest/gtest.h>

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamChangeContext.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/RecordTestSupport.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"

namespace qor::test {

namespace {

// Null when the build failed or gave another type. The result comes from the definition object, so
// it may be used only while that object's tree lives.
const CAudioParamInfo* makeDefinition(CObject* parent, const char* name, const CAttrList& attrs) {
    CObject* object = nullptr;
    CError* error = buildObject(parent, "audio:param", name, attrs, object);
    EXPECT_EQ(error, nullptr) << takeMessage(error);
    auto* def = dynamic_cast<CAudioParamDef*>(object);
    return def ? &def->getInfo() : nullptr;
}

}  // namespace

void addVizDefinitions(CObject* sharedRoot) {
    // Types are built by their text names, so these creators have to be registered before a
    // CVizInstance asks for them.
    registerCreator("audio:audio-env", &CAudioEnv::create);
    registerCreator("audio:param-collector", &CAudioParamCollector::create);
    registerCreator("audio:viz-collector", &CAudioVizCollector::create);
    CObject* audio = nullptr;
    EXPECT_EQ(buildObject(sharedRoot, "test:plain", "audio", {}, audio), nullptr);
    makeDefinition(audio, "param-enable-viz",
                   {{"element-size", "1"},
                    {"converter", "cvt.lin"},
                    {"min-values", "0"},
                    {"max-values", "1"},
                    {"def-values", "0"}});
}

CVizSharedRoot::CVizSharedRoot() {
    addVizDefinitions(scope.root);
    CObject* defs = nullptr;
    EXPECT_EQ(buildObject(scope.root, "test:plain", "vizdefs", {}, defs), nullptr);
    // One numeric definition serves the export slot and both option parameters, hence the wide
    // range from -1000 to 1000.
    slotInfo = makeDefinition(defs, "slot",
                              {{"element-size", "1"},
                               {"converter", "cvt.lin"},
                               {"min-values", "-1000"},
                               {"max-values", "1000"},
                               {"def-values", "0"}});
    // "," gives empty texts (an empty list would be no default at all).
    textInfo = makeDefinition(defs, "text",
                              {{"element-size", "1"}, {"converter", "cvt.lin"}, {"data-type", "string"}, {"def-values", ","}});
}

// The order matters: the parameter collector refers to the environment, the parameters come from
// that collector, and the viz collector refers to both objects and, when exporting, to three
// parameters by name.
CVizInstance::CVizInstance(const CVizSharedRoot& shared, bool exporting) {
    root = new CObject;
    root->attachEventRouter(nullptr);
    CObject* object = nullptr;
    // Comparing the message with an empty text, rather than the pointer with null, makes a failure
    // print the error itself.
    EXPECT_EQ(takeMessage(buildObject(root, "audio:audio-env", "env", {}, object)), "");
    env = dynamic_cast<CAudioEnv*>(object);
    EXPECT_EQ(takeMessage(buildObject(root, "audio:param-collector", "param-collector", {{"env", "^env"}}, object)), "");
    params = dynamic_cast<CAudioParamCollector*>(object);
    exportSlot = bound("plugin.export-slot", shared.slotInfo);
    option1 = bound("plugin.opt1", shared.slotInfo);
    option2 = bound("plugin.opt2", shared.slotInfo);
    groupNames = bound("plugin.modMain.io-params.group-names", shared.textInfo);
    instanceName = bound("plugin.modMain.instance-name", shared.textInfo);
    trackName = bound("plugin.modMain.host-track-name", shared.textInfo);
    CAttrList attrs = {{"env", "^env"}, {"param-collector", "^param-collector"}};
    // Without exporting, the three parameters still exist and can be set, but the viz collector is
    // not given their names.
    if (exporting) {
        attrs.push_back({"export-slot-param", "plugin.export-slot"});
        attrs.push_back({"export-opt-param1", "plugin.opt1"});
        attrs.push_back({"export-opt-param2", "plugin.opt2"});
    }
    EXPECT_EQ(takeMessage(buildObject(root, "audio:viz-collector", "viz-collector", attrs, object)), "");
    viz = dynamic_cast<CAudioVizCollector*>(object);
}

// env, params and viz are plain pointers into the tree under root; they are not released one by
// one.
CVizInstance::~CVizInstance() { root->release(); }

CAudioParam* CVizInstance::bound(const char* name, const CAudioParamInfo* info) {
    CAudioParam* param = params->getParam(name);
    CAudioParamChangeContext now;
    // Asks for the definition to take effect within this call, so the parameter can be used as
    // soon as bound returns.
    now.applyNow = true;
    param->setInfo(info, nullptr, &now);
    return param;
}

void CVizInstance::setValue(CAudioParam* param, std::int32_t group, double value) {
    param->setValue(group, nullptr, nullptr, value);
}

// Writes to group 0 and, unlike bound, leaves applyNow at its default.
void CVizInstance::setText(CAudioParam* param, std::int32_t element, const char* text) {
    CAudioParamChangeContext context;
    param->setString(0, element, text, nullptr, nullptr, &context);
}

// Plays one audio block in a fixed order. Pending parameter changes are drained first, so the
// collector can see them. Its pending state is taken and the block begun under one hold of the
// environment's lock, while the update itself works on mTaken after the unlock. Time advances
// last, so the update runs before the clock moves on by `samples`.
void CVizInstance::block(std::int32_t samples) {
    drainPending(params);
    env->lock();
    const bool changed = viz->takePendingLocked(mTaken);
    env->beginBlockLocked(samples);
    env->unlock();
    viz->blockUpdate(mTaken, changed);
    env->advanceTime(samples);
}

// Reads the parameter named after the source with "-enable" appended: "abc" leads to "abc-enable".
// The result -1 means that there is no value yet, because the layout is unset or group 0 is empty,
// and so differs from a stored 0. The lock is held while the values are read.
double CVizInstance::enable(const char* source) {
    CAudioParam* param = params->getParam(CString(CString(source), "-enable"));
    CAudioParamLock lock(param);
    const CAudioParamStorage& values = param->getValues();
    return values.isLayoutSet() && values.getElementCount(0) > 0 ? values.getValue(0, 0) : -1.0;
}

std::vector<std::uint8_t> CVizInstance::vizData(double fps) { return vizDataOf(viz, fps); }

// Takes the collector as an argument, so one that does not belong to a CVizInstance can be read as
// well.
std::vector<std::uint8_t> vizDataOf(CAudioVizCollector* viz, double fps) {
    CWriteSeqBuffer out;
    CError* error = viz->writeVizData(out, fps);
    EXPECT_EQ(error, nullptr) << takeMessage(error);
    return rectest::written(out);
}

// The bytes hold a time, then runs of a count, a name and that many records; a count of zero ends
// them. Runs of 2 and 1 records give two entries in runs and three in items. On a read error the
// test fails and the part decoded so far is returned.
CVizBody readVizBody(const std::vector<std::uint8_t>& bytes) {
    CVizBody body;
    CMemoryReader reader(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    // Reports a read error as a test failure and returns false, so that each caller can stop at
    // once.
    auto check = [](CError* error) {
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        return error == nullptr;
    };
    if (!check(reader.readDouble(body.time))) return body;
    for (;;) {
        std::int32_t count = 0;
        if (!check(reader.readInt32(count)) || count == 0) break;
        CString name;
        if (!check(reader.readString(name))) break;
        body.runs.push_back({str(name), count});
        for (std::int32_t i = 0; i < count; ++i) {
            CAudioVizData* record = nullptr;
            if (!check(CAudioVizData::readRecord(reader, record)) || !record) {
                ADD_FAILURE() << "no record";
                // Nothing owns the record yet at this point, so it is freed here; deleting null
                // does nothing.
                delete record;
                return body;
            }
            // Null for other kinds of record, which then get a value count of 0. The shared
            // pointer in the item takes over the record, so `spectrum` must not be freed
            // separately.
            auto* spectrum = dynamic_cast<CAudioVizDataSpectrum*>(record);
            body.items.push_back({str(name), record->kind, record->channel, record->group, record->exportSlot,
                                  record->time, spectrum ? spectrum->getValueCount() : 0,
                                  std::shared_ptr<CAudioVizData>(record)});
        }
    }
    // Also reached after a failed count or name, where a mismatch adds a second failure to the
    // first.
    EXPECT_EQ(reader.position(), static_cast<std::int32_t>(bytes.size())) << "bytes after the end mark";
    return body;
}

}  // namespace qor::test
