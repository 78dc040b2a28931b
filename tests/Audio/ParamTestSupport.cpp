/*
 * Supplies what the parameter tests build on: text and error readers, simple converters, creator
 * registration, object construction from attribute lists, and access to stored values. Most
 * construction runs through buildObject, which registers the needed creators itself, so tests need
 * no set-up call for them. Converters are found under a shared root that CConverterRootScope
 * installs for its lifetime. Creators and loaded documents outlast a single test and stay for the
 * process.
 */
#include "Audio/ParamTestSupport.h"

#include <deque>
#include <mutex>

#include "Audio/CAudioParamChangeList.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamStorage.h"
#include "Core/CHandlerTable.h"
#include "Core/CResourceReader.h"
#include "Core/CStringList.h"
#include "DocumentCompiler.h"

namespace qor::test {

// Passes the length explicitly, so the copy does not stop at a zero character inside the text.
std::string str(const CString& s) {
    const CString narrow = s.narrowCopy();
    return std::string(narrow.c_str(), static_cast<std::size_t>(narrow.length()));
}

// The texts are copied before the record is destroyed; the caller's pointer is dead afterwards.
std::vector<std::string> takeLines(CError* error) {
    std::vector<std::string> lines;
    if (!error) return lines;
    for (const CString* line : error->lines()) lines.push_back(str(*line));
    CError::destroy(error);
    return lines;
}

std::vector<std::string> names(const CStringList& list) {
    std::vector<std::string> out;
    for (const CString* s : list) out.push_back(str(*s));
    return out;
}

// Meant for streaming into a check: gtest evaluates the streamed part only when the check fails,
// so the record is read and freed just then.
std::string takeMessage(CError* error) {
    const std::vector<std::string> lines = takeLines(error);
    return lines.empty() ? std::string() : lines.front();
}

namespace {

// With bounds 0..10, "12" gives 10, while text that is no number gives the lower bound 0 and sets
// `ok` to false. Clamping alone does not clear `ok`, and `ok` may be null.
double readClamped(const CAudioParamInfo& info, std::int32_t c, const CString& text, bool* ok) {
    bool parsed = false;
    const double v = CAudioParamConverter::parseNumber(text, &parsed);
    if (ok) *ok = parsed;
    if (!parsed) return CAudioParamConverter::lowerBound(info, c);
    return CAudioParamConverter::clampToBounds(info, c, v);
}

// Knows no bounds: "12" stays 12 whatever the component allows, and text that is no number gives 0
// rather than the lower bound.
double readPlain(const CString& text, bool* ok) {
    bool parsed = false;
    const double v = CAudioParamConverter::parseNumber(text, &parsed);
    if (ok) *ok = parsed;
    return parsed ? v : 0.0;
}

}  // namespace

double CTestLinearConverter::textToValue(const CAudioParamInfo& info, std::int32_t c, const CString& text,
                                         bool* ok) const {
    return readClamped(info, c, text, ok);
}
double CTestLinearConverter::parseValue(const CAudioParamInfo&, std::int32_t, const CString& text, bool* ok) const {
    return readPlain(text, ok);
}
// Ignores component, data and form, so the text depends on the value alone.
CString CTestLinearConverter::valueToText(const CAudioParamInfo&, std::int32_t, const CAudioParamData*, std::int32_t,
                                          double value) const {
    return formatFixed(value, 2);
}

// Only the text side is replaced here; the rest of the behaviour comes from the log converter it
// derives from.
double CTestLogConverter::textToValue(const CAudioParamInfo& info, std::int32_t c, const CString& text,
                                      bool* ok) const {
    return readClamped(info, c, text, ok);
}
double CTestLogConverter::parseValue(const CAudioParamInfo&, std::int32_t, const CString& text, bool* ok) const {
    return readPlain(text, ok);
}
CString CTestLogConverter::valueToText(const CAudioParamInfo&, std::int32_t, const CAudioParamData*, std::int32_t,
                                       double value) const {
    return formatFixed(value, 2);
}

double CTestRoundConverter::textToValue(const CAudioParamInfo& info, std::int32_t c, const CString& text,
                                        bool* ok) const {
    return readClamped(info, c, text, ok);
}
double CTestRoundConverter::parseValue(const CAudioParamInfo&, std::int32_t, const CString& text, bool* ok) const {
    return readPlain(text, ok);
}
// Formats as an integer, unlike the two decimals of the other test converters.
CString CTestRoundConverter::valueToText(const CAudioParamInfo&, std::int32_t, const CAudioParamData*, std::int32_t,
                                         double value) const {
    return formatInt(value);
}

// The first registration of a tag wins; a later call with another creator for it changes nothing
// and reports nothing.
void registerCreator(const char* tag, CCreateFn create, CInitHandlerTableFn initTable) {
    if (CObject::hasCreator(tag)) return;
    CHandlerTable* table = CHandlerTable::create();
    initTable(table);
    CError* error = CObject::registerCreator(tag, create, table);
    EXPECT_EQ(error, nullptr) << takeMessage(error);
}

std::int32_t drainPending(CAudioParamCollector* collector) {
    CAudioParamChangeList* list = collector->takePendingList();
    if (!list) return 0;
    // Read before the list is emptied and deleted below.
    const std::int32_t n = list->count();
    // The changes have to be applied before they are freed, and freed through the collector before
    // the list object itself goes.
    collector->applyChangeList(*list);
    collector->freeChangeList(*list);
    delete list;
    return n;
}

// Safe to call from any helper, as buildObject and loadDocument do; the work is done on the first
// call only.
void registerParamCreators() {
    static std::once_flag once;
    std::call_once(once, [] {
        registerCreator("audio:param", &CAudioParamDef::create);
        registerCreator("test:cvt-linear", &CTestLinearConverter::create);
        registerCreator("test:cvt-log", &CTestLogConverter::create);
        registerCreator("test:cvt-round", &CTestRoundConverter::create);
        registerCreator("test:plain", [] { return new CObject; });
    });
}

// Attributes are set before init so that init can read them, and children are initialised last.
// The first error ends the sequence without undoing anything: the child stays under its parent,
// and the caller owns the error.
CError* buildObject(CObject* parent, const char* tag, const char* name, const CAttrList& attrs, CObject*& out) {
    registerParamCreators();
    out = nullptr;
    if (CError* error = parent->addChild(out, tag, name, false)) return error;
    for (const auto& [attr, value] : attrs) {
        if (CError* error = out->setAttribute(attr, value, false)) return error;
    }
    if (CError* error = out->init()) return error;
    if (CError* error = out->initContent()) return error;
    return out->initChilds();
}

// The former root is read in the initialiser list, before the body installs the new one, so scopes
// can nest as long as they end in reverse order.
CConverterRootScope::CConverterRootScope() : root(new CObject), previous(CObject::getSharedRoot()) {
    root->attachEventRouter(nullptr);
    CObject::setSharedRoot(root);
    CObject* cvt = nullptr;
    // The container's name supplies the first part of the paths, so its child "lin" is reached as
    // "cvt.lin".
    EXPECT_EQ(buildObject(root, "test:plain", "cvt", {}, cvt), nullptr);
    CObject* child = nullptr;
    EXPECT_EQ(buildObject(cvt, "test:cvt-linear", "lin", {{"label", "u"}}, child), nullptr);
    EXPECT_EQ(buildObject(cvt, "test:cvt-log", "log", {}, child), nullptr);
    EXPECT_EQ(buildObject(cvt, "test:cvt-round", "round", {}, child), nullptr);
    EXPECT_EQ(buildObject(cvt, "test:plain", "other", {}, child), nullptr);
}

// The former root is put back before this one is released, so the shared root does not point to a
// released object in between.
CConverterRootScope::~CConverterRootScope() {
    CObject::setSharedRoot(previous);
    root->release();
}

CError* loadDocument(CObject* object, const std::string& xml) {
    registerParamCreators();
    const tools::DocumentResult compiled = tools::compileDocument(xml, "params.xml");
    EXPECT_TRUE(compiled.ok) << compiled.error;
    // Embedded bytes live as long as the program.
    static std::deque<std::vector<std::uint8_t>> kept;
    static int serial = 0;
    kept.push_back(compiled.bytes);
    // The counter gives each document its own resource name, so loading a second one does not
    // clash with the first.
    const CString name("param-test-document-", CString::fromInt(++serial));
    CResourceReader::registerResource(name, kept.back().data(), static_cast<std::int32_t>(kept.back().size()));
    return object->loadXMLData(name, false);
}

// The definition is added to the current shared root, so a CConverterRootScope needs to be alive.
// A caller that passes `error` owns the record; otherwise a failure is reported as a test failure
// and freed.
CAudioParamDef* makeDef(const char* name, const CAttrList& attrs, CError** error) {
    CObject* object = nullptr;
    CError* result = buildObject(CObject::getSharedRoot(), "audio:param", name, attrs, object);
    if (error) {
        *error = result;
    } else {
        EXPECT_EQ(result, nullptr) << takeMessage(result);
    }
    return dynamic_cast<CAudioParamDef*>(object);
}

// Clearing first lets the same info be set up repeatedly. Bounds {0, 1} and {-5, 5} give minimums
// 0 and -5, maximums 1 and 5, and element size 2.
void setBounds(CAudioParamInfo& info, std::initializer_list<std::pair<double, double>> bounds,
               CAudioParamConverter* converter) {
    info.minValues.clear();
    info.maxValues.clear();
    info.converters.clear();
    for (const auto& [lo, hi] : bounds) {
        info.minValues.append(lo);
        info.maxValues.append(hi);
        info.converters.append(converter);
    }
    info.elementSize = static_cast<std::int32_t>(bounds.size());
}

// Components lie next to each other, so 3 elements of size 2 give 6 numbers. With a count of 0 the
// loop does not run and the pointer is not read.
std::vector<double> groupValues(const CAudioParamStorage& s, std::int32_t group) {
    std::vector<double> out;
    const std::int32_t n = s.getElementCount(group) * s.getElementSize();
    const double* v = s.getGroupValues(group);
    for (std::int32_t i = 0; i < n; ++i) out.push_back(v[i]);
    return out;
}

std::vector<double> defaultList(const CAudioParamStorage& s) {
    const auto& list = s.getDefaultList();
    return std::vector<double>(list.array.data, list.array.data + list.count);
}

// The change only borrows the numbers, so `values` has to outlive its use; a temporary vector
// lasts just to the end of the full expression. An empty list gives count 0 and a null pointer.
CAudioParamChange floatChange(std::int32_t group, std::int32_t first, const std::vector<double>& values,
                              bool truncate) {
    CAudioParamChange change;
    change.group = group;
    change.first = first;
    change.count = static_cast<std::int32_t>(values.size());
    change.truncate = truncate;
    change.values = values.empty() ? nullptr : values.data();
    return change;
}

}  // namespace qor::test
