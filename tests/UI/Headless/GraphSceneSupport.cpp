/*
 * Supplies the scene pieces that graph tests need: synthetic filter curves, a band editor and the
 * markup that wires them to a graph. A test registers the creators, puts the services markup
 * before its graph elements and loads the document. The response object then fills its curves from
 * the bell formula whenever it is given a grid, and hands out pointers to them. Both the response
 * and the editor take their band count from the same attribute, so the curves and the active bands
 * agree.
 */
#include "UI/Headless/GraphSceneSupport.h"

#include <cmath>
#include <memory>
#include <vector>

#include "UI/CFilterResponse.h"
#include "UI/CMinMax.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CUpdateTimer.h"
#include "UI/Controls/CControlSurfaceExtern.h"
#include "UI/Controls/CGraph.h"
#include "UI/Headless/ControlSceneSupport.h"
#include "UI/Headless/ViewSceneSupport.h"

namespace qor::test {

namespace {

// Gains in dB and centres as fractions of the graph's width, one pair per band; the gains repeat
// beyond four bands.
constexpr double kGain[4] = {9.0, -12.0, 6.0, -6.0};
constexpr double kCentre[4] = {0.15, 0.4, 0.65, 0.85};
constexpr double kWeight = 0.5;

// A count of zero or less falls back to 4, which also keeps the divisions by it valid.
std::int32_t bandCount(CObject& object) {
    const std::int32_t n = object.getAttrInt("band-count");
    return n > 0 ? n : 4;
}

// "test:bell-response": the bands of "band-count" (4 unless given) on the
// graph's grid, kept until the grid changes.
class CBellResponse : public CFilterResponse {
public:
    static CObject* create() { return new CBellResponse(); }
    CError* init() override {
        mBands = bandCount(*this);
        return CObject::init();
    }
    CError* initChilds() override { return CObject::initChilds(); }
    std::int32_t getFilterCount() const override { return mBands; }
    // Rebuilds every list for the new grid, so band pointers handed out earlier dangle after this
    // call. The frequency limits are ignored because the bells are placed by fraction of the
    // width, not by hertz.
    void setGrid(std::int32_t points, double, double) override {
        mValues.clear();
        mWeighted.clear();
        mSum.clear();
        for (std::int32_t f = 0; f < mBands; ++f) {
            mValues.push_back(std::make_unique<CPoolList<double>>());
            mWeighted.push_back(std::make_unique<CPoolList<double>>());
        }
        for (std::int32_t i = 0; i < points; ++i) {
            double sum = 0.0;
            for (std::int32_t f = 0; f < mBands; ++f) {
                // The position runs from 0 up to but not including 1: with 100 points the last is
                // 0.99.
                const double v = bellGain(mBands, f, static_cast<double>(i) / points);
                mValues[f]->append(v);
                mWeighted[f]->append(halfWeighted(v));
                sum += v;
            }
            // The sum adds the unweighted values in dB.
            mSum.append(sum);
        }
    }
    const CPoolList<double>* getFilterResponse(std::int32_t filter) override { return band(mValues, filter); }
    const CPoolList<double>* getWeightedResponse(std::int32_t filter) override { return band(mWeighted, filter); }
    const CPoolList<double>* getSumResponse(bool) override { return mSum.count > 0 ? &mSum : nullptr; }
    void invalidateSum() override {}
    void resetFilterWeight(std::int32_t) override {}

private:
    // Null stands for no curve: an index out of range, or a list still empty because no grid with
    // points has been set.
    const CPoolList<double>* band(const std::vector<std::unique_ptr<CPoolList<double>>>& lists, std::int32_t filter) {
        if (filter < 0 || filter >= static_cast<std::int32_t>(lists.size()) || lists[filter]->count == 0) return nullptr;
        return lists[filter].get();
    }

    std::int32_t mBands = 4;
    std::vector<std::unique_ptr<CPoolList<double>>> mValues;
    std::vector<std::unique_ptr<CPoolList<double>>> mWeighted;
    CPoolList<double> mSum;
};

// "test:band-editor": colorized bands, all of "band-count" selected.
class CBandEditor : public CControlSurfaceExtern {
public:
    static CObject* create() { return new CBandEditor(); }
    bool isElementSelected(CUIParam*, std::int32_t) override { return true; }
    bool isColorizedBandsEnabled() override { return true; }
    // Spaces the points evenly, so point 1 of 4 is at 0.25; this is independent of the bell
    // centres.
    double getPointPositionX(std::int32_t point) override { return static_cast<double>(point) / bandCount(*this); }
    bool updateActiveBandList(std::int32_t, CPoolList<std::int32_t>& current,
                              CPoolList<std::int32_t>& previous) override {
        const std::int32_t bands = bandCount(*this);
        // Returning false reports no change. Only the count is compared, which suffices while the
        // list is filled here with 0 to bands - 1.
        if (current.count == bands) return false;
        previous.clear();
        current.clear();
        for (std::int32_t b = 0; b < bands; ++b) current.append(b);
        return true;
    }
    CError* refreshFromGraph() override { return nullptr; }
};

}  // namespace

// Call before loading a document that uses these element names. The two test classes reuse the
// handler tables of CObject and CView.
void registerGraphCreators() {
    registerControlCreators();
    registerSceneCreator("ui:min-max", &CMinMax::create, &CMinMax::initHandlerTable);
    registerSceneCreator("ui:update-timer", &CUpdateTimer::create, &CUpdateTimer::initHandlerTable);
    registerSceneCreator("ui:param-group-selector", &CParamGroupSelector::create,
                         &CParamGroupSelector::initHandlerTable);
    registerSceneCreator("ui:graph", &CGraph::create, &CGraph::initHandlerTable);
    registerSceneCreator("test:bell-response", &CBellResponse::create, &CObject::initHandlerTable);
    registerSceneCreator("test:band-editor", &CBandEditor::create, &CView::initHandlerTable);
}

// A Gaussian that reaches its full gain at the centre and 1/e of it one width away. With 4 bands,
// band 0 gives 9 dB at t = 0.15 and about 3.3 dB at t = 0.23. Other counts spread the centres
// evenly and narrow the bells: 8 bands put band 0 at 0.0625 with width 0.075.
double bellGain(std::int32_t bands, std::int32_t f, double t) {
    const double centre = bands == 4 ? kCentre[f % 4] : (f + 0.5) / bands;
    const double width = bands == 4 ? 0.08 : 0.6 / bands;
    const double u = (t - centre) / width;
    return kGain[f % 4] * std::exp(-u * u);
}

// Blends linear amplitude, not dB, halfway towards unity. For 9 dB the amplitude 2.818 becomes
// 1.909, or about 5.6 dB; 0 dB stays 0.
double halfWeighted(double db) { return 20.0 * std::log10(1.0 + kWeight * (std::pow(10.0, db / 20.0) - 1.0)); }

// The names given here are the ones graphElement refers to under "ui.win.", so rename them in both
// places.
std::string graphServices(std::int32_t bands, std::int32_t highestHz) {
    const std::string count = std::to_string(bands);
    return R"(<ui:min-max name="freq" min="20" max=")" + std::to_string(highestHz) + R"(" is-log="1"/>
           <ui:min-max name="gain" min="-24" max="24"/>
           <test:bell-response name="resp" band-count=")" +
           count + R"("/>
           <ui:update-timer name="timer"/>
           <ui:param-group-selector name="sel"/>
           <test:band-editor name="editor" placement="overlay" width="1" height="1" band-count=")" +
           count + R"("/>)";
}

// Both strings are inserted unescaped as attribute text, so they must already be valid markup.
std::string graphElement(const std::string& name, const std::string& place, const std::string& more) {
    return "<ui:graph name=\"" + name + "\" " + place +
           " filter-response=\"ui.win.resp\" min-max-freq=\"ui.win.freq\" "
           "min-max-gain=\"ui.win.gain\" fade-timer=\"ui.win.timer\" group-selector=\"ui.win.sel\" "
           "control-surface=\"ui.win.editor\" current-graph=\"0\" brush-size-current=\"1\" brush-size-summary=\"2\" "
           "summary-color=\"/White\" colorized-bands-opacity=\"0.6\" colorized-bands-color-modifier=\"Red\" " +
           more + "/>";
}

}  // namespace qor::test
