#pragma once
// Helpers of the visualisation tests: meter records that count the live
// ones, a shared root with the enable definition and the definitions of the
// export parameters, one instance's visualisation side (environment,
// parameter collector, collector) with the plug-in core's block, and a
// reader of "viz-data" bodies.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Audio/CAudioVizCollector.h"
#include "Audio/CAudioVizData.h"
#include "Audio/ParamTestSupport.h"

namespace qor {

class CAudioEnv;
class CAudioParam;
class CAudioParamCollector;
class CAudioParamInfo;

namespace test {

// A meter record that counts the live ones, so tests see exactly when the
// last holder lets it go.
class CCountedMeter : public CAudioVizDataMeter {
public:
    explicit CCountedMeter(std::int32_t tag, std::int32_t recordGroup = 0) {
        channel = tag;
        group = recordGroup;
        alive.fetch_add(1, std::memory_order_relaxed);
    }
    ~CCountedMeter() override { alive.fetch_sub(1, std::memory_order_relaxed); }
    static inline std::atomic<int> alive{0};
};

// Registers the tags of an instance's visualisation side and adds
// "audio.param-enable-viz" (float 0..1, default 0) to `sharedRoot`.
void addVizDefinitions(CObject* sharedRoot);

// The shared root of one test: the test converters, "audio.param-enable-viz"
// and the definitions the export parameters are bound to.
struct CVizSharedRoot {
    CVizSharedRoot();
    CConverterRootScope scope;
    const CAudioParamInfo* slotInfo = nullptr;  // float 0..48, default 0
    const CAudioParamInfo* textInfo = nullptr;  // string, default ""
};

// One instance: "env", "param-collector" and "viz-collector" under a root,
// with the export-slot parameter "plugin.export-slot", the name parameters
// and the option parameters "plugin.opt1" and "plugin.opt2" bound. Without
// `exporting` the collector has no "export-slot-param".
class CVizInstance {
public:
    CVizInstance(const CVizSharedRoot& shared, bool exporting);
    ~CVizInstance();
    CVizInstance(const CVizInstance&) = delete;
    CVizInstance& operator=(const CVizInstance&) = delete;

    // Editor-side changes (through the parameter's lock and listeners).
    void setValue(CAudioParam* param, std::int32_t group, double value);
    void setText(CAudioParam* param, std::int32_t element, const char* text);

    // The plug-in core's block: the parameter and listener hand-over under
    // the environment's lock, the collector's block step, then `samples`
    // of stream time.
    void block(std::int32_t samples = 441);
    // Group 0 of "<source>-enable", or -1 while it holds no value.
    double enable(const char* source);
    // The "viz-data" body the collector writes.
    std::vector<std::uint8_t> vizData(double fps = 30.0);

    CObject* root = nullptr;
    CAudioEnv* env = nullptr;
    CAudioParamCollector* params = nullptr;
    CAudioVizCollector* viz = nullptr;
    CAudioParam* exportSlot = nullptr;
    CAudioParam* groupNames = nullptr;
    CAudioParam* instanceName = nullptr;
    CAudioParam* trackName = nullptr;
    CAudioParam* option1 = nullptr;
    CAudioParam* option2 = nullptr;

private:
    CAudioParam* bound(const char* name, const CAudioParamInfo* info);
    CAudioVizCollector::CListenChangeList mTaken;
};

// A "viz-data" body read back: the time, then every record in body order
// with the name it came under.
struct CVizBody {
    struct Item {
        std::string source;
        std::int32_t kind;
        std::int32_t channel;
        std::int32_t group;
        std::int32_t exportSlot;
        double time;
        std::int32_t valueCount;  // spectrum records
        std::shared_ptr<CAudioVizData> record;
    };
    double time = 0.0;
    // Each count with its name: local runs, then exported records (1 each).
    std::vector<std::pair<std::string, std::int32_t>> runs;
    std::vector<Item> items;
};

// Reads a body; a read error or bytes left over fail the test.
CVizBody readVizBody(const std::vector<std::uint8_t>& bytes);

// The "viz-data" body `viz` writes for an editor at `fps`.
std::vector<std::uint8_t> vizDataOf(CAudioVizCollector* viz, double fps = 30.0);

}  // namespace test
}  // namespace qor
