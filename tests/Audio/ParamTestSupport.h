#pragma once
// Helpers of the parameter tests: converters made for tests (linear, log,
// round) under "test:cvt-" tags, a shared root that holds them, definition
// objects built from attribute lists, error-record readers, a console that
// keeps its lines, and readers and writers of stored values.
#include <initializer_list>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioParamChange.h"
#include "Audio/Converters/CAudioParamConverter.h"
#include "Audio/Converters/CAudioParamConverterLog.h"
#include "Audio/Converters/CAudioParamConverterRound.h"
#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/CObject.h"

namespace qor {

class CAudioParamCollector;
class CAudioParamDef;
class CAudioParamInfo;
class CAudioParamStorage;
class CStringList;

namespace test {

std::string str(const CString& s);
// Every line of the record (null: none); the record is freed.
std::vector<std::string> takeLines(CError* error);
// The list's texts, in order.
std::vector<std::string> names(const CStringList& list);
// The first line, or "" for null; the record is freed.
std::string takeMessage(CError* error);

// Keeps every console line while it lives; no console is installed after.
class CConsoleCapture : public CConsole {
public:
    CConsoleCapture() { CConsole::install(this); }
    ~CConsoleCapture() override { CConsole::install(nullptr); }
    void clear() override {}
    void write(const char* text) override {
        std::lock_guard<std::mutex> guard(mutex);
        lines.emplace_back(text);
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

// Texts are numbers with two decimals; text that is no number reads as lo.
class CTestLinearConverter : public CAudioParamConverter {
public:
    static CObject* create() { return new CTestLinearConverter; }
    double textToValue(const CAudioParamInfo& info, std::int32_t c, const CString& text, bool* ok) const override;
    double parseValue(const CAudioParamInfo& info, std::int32_t c, const CString& text, bool* ok) const override;
    CString valueToText(const CAudioParamInfo& info, std::int32_t c, const CAudioParamData* data, std::int32_t form,
                        double value) const override;
};

class CTestLogConverter : public CAudioParamConverterLog {
public:
    static CObject* create() { return new CTestLogConverter; }
    double textToValue(const CAudioParamInfo& info, std::int32_t c, const CString& text, bool* ok) const override;
    double parseValue(const CAudioParamInfo& info, std::int32_t c, const CString& text, bool* ok) const override;
    CString valueToText(const CAudioParamInfo& info, std::int32_t c, const CAudioParamData* data, std::int32_t form,
                        double value) const override;
};

class CTestRoundConverter : public CAudioParamConverterRound {
public:
    static CObject* create() { return new CTestRoundConverter; }
    double textToValue(const CAudioParamInfo& info, std::int32_t c, const CString& text, bool* ok) const override;
    double parseValue(const CAudioParamInfo& info, std::int32_t c, const CString& text, bool* ok) const override;
    CString valueToText(const CAudioParamInfo& info, std::int32_t c, const CAudioParamData* data, std::int32_t form,
                        double value) const override;
};

// The audio thread's hand-over at the start of a block: takes the pending
// changes, writes them into the audio copies and frees them; returns how
// many there were.
std::int32_t drainPending(CAudioParamCollector* collector);

// Registers a creator under `tag` unless the tag is taken already (tests
// share one process, and several fixtures need the same tags).
void registerCreator(const char* tag, CCreateFn create, CInitHandlerTableFn initTable = &CObject::initHandlerTable);

// Registers "audio:param" and the "test:cvt-linear", "test:cvt-log" and
// "test:cvt-round" creators once per process.
void registerParamCreators();

using CAttrList = std::vector<std::pair<const char*, const char*>>;

// Adds a child by tag, sets its attributes and runs init and initChilds;
// the error of the first step that fails is returned, the child (possibly
// half-initialised) in `out`.
CError* buildObject(CObject* parent, const char* tag, const char* name, const CAttrList& attrs, CObject*& out);

// A shared root for one scope holding the converters "cvt.lin" (linear),
// "cvt.log" (log), "cvt.round" (round) and "cvt.other" (no converter).
struct CConverterRootScope {
    CConverterRootScope();
    ~CConverterRootScope();
    CConverterRootScope(const CConverterRootScope&) = delete;
    CConverterRootScope& operator=(const CConverterRootScope&) = delete;
    CObject* root;
    CObject* previous;
};

// Compiles the XML text, embeds it under a fresh name and loads it into
// `object` (its root's attributes and children go to the object).
CError* loadDocument(CObject* object, const std::string& xml);

// A definition named `name` under the shared root, initialised; an error of
// its init goes to `error` (null: expect success).
CAudioParamDef* makeDef(const char* name, const CAttrList& attrs, CError** error = nullptr);

// Information with one component per bound pair, float data, element size
// as many as pairs, converter `converter` for each.
void setBounds(CAudioParamInfo& info, std::initializer_list<std::pair<double, double>> bounds,
               CAudioParamConverter* converter = nullptr);

// Every component of every element of the group.
std::vector<double> groupValues(const CAudioParamStorage& s, std::int32_t group);
// The values the storage falls back to where a group has none.
std::vector<double> defaultList(const CAudioParamStorage& s);
// A float change of one component per element, written into the group from
// element `first`; it points into `values`.
CAudioParamChange floatChange(std::int32_t group, std::int32_t first, const std::vector<double>& values,
                              bool truncate);

}  // namespace test
}  // namespace qor
