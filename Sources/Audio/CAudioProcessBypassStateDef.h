#pragma once
// The "audio:process-bypass-state" child of a container definition: one or
// two parameter conditions (a value or a range each) that, while they hold,
// bypass the children and links naming the state's id. Read once while the
// document loads; the container evaluates it on the audio thread from the
// parameters' audio copies.
#include <cstdint>

#include "Core/CObject.h"
#include "Core/CString.h"

namespace qor {

class CAudioParamStorage;

class CAudioProcessBypassStateDef : public CObject {
public:
    // "[low;high;step]": bounds in steps; "[" / "]" inclusive, "(" / ")"
    // exclusive, "*" open.
    struct CRange {
        bool valid = false;
        std::int32_t low = 0;
        bool lowOpen = false;
        bool lowInclusive = false;
        std::int32_t high = 0;
        bool highOpen = false;
        bool highInclusive = false;
        double step = 0.01;

        // False for text that is no range; `out` is then not valid.
        static bool parse(const CString& text, CRange& out);
        // Whether round(v / step), halves away from zero, lies within.
        bool contains(double v) const;
    };

    // How far a value may lie from the stated one and still match.
    static constexpr double kValueTolerance = 0.1;

    CAudioProcessBypassStateDef() = default;
    ~CAudioProcessBypassStateDef() override = default;

    static CObject* create();

    // Reads "id", "param", "value" or "range", "and-value" or "and-range",
    // "and-param", "is-inverted", "hold" and "groups-of".
    [[nodiscard]] CError* init() override;

    std::int32_t getId() const { return mId; }
    const CString& getParamName() const { return mParamName; }
    double getValue() const { return mValue; }
    const CRange& getRange() const { return mRange; }
    const CString& getAndParamName() const { return mAndParamName; }
    bool hasAndParam() const { return !mAndParamName.isEmpty(); }
    double getAndValue() const { return mAndValue; }
    const CRange& getAndRange() const { return mAndRange; }
    bool isInverted() const { return mInverted; }
    // Seconds for which the parameter condition must hold before it counts
    // (0: at once); it stops counting at once. The container times it.
    double getHold() const { return mHold; }
    // With "groups-of" (a child's short name): the condition must hold at
    // every channel group of that child's first input port, not only at the
    // container's group. The container reads it.
    const CString& getGroupsOf() const { return mGroupsOf; }

    // The value a condition reads: element `element` (0 for single-element)
    // of group `group` (0 for single-group), else the default of that
    // element, else the first default; 0 without values or layout.
    static double readValue(const CAudioParamStorage* values, std::int32_t group, std::int32_t element);
    // Whether the state is on for the container's group and element, given
    // the audio copies of "param" and "and-param" (null when not bound).
    bool isOn(const CAudioParamStorage* values, const CAudioParamStorage* andValues, std::int32_t group,
              std::int32_t element) const;
    // The same on values already read; `w` is ignored without "and-param".
    bool isOnFor(double v, double w) const;
    // The parameter condition alone, before "is-inverted" and "hold".
    bool matches(const CAudioParamStorage* values, const CAudioParamStorage* andValues, std::int32_t group,
                 std::int32_t element) const;

private:
    std::int32_t mId = 0;
    CString mParamName;
    double mValue = 0.0;
    CRange mRange;
    CString mAndParamName;
    double mAndValue = 0.0;
    CRange mAndRange;
    bool mInverted = false;
    double mHold = 0.0;
    CString mGroupsOf;
};

}  // namespace qor
