/*
 * Turns typed preset names, parameter names and values into normalized values and sets them on the
 * plug-in's edit controller. What a parameter accepts is learned from the plug-in itself: a reader
 * samples the texts the controller shows across the travel and derives a numeric range and a list
 * of names. The typed value is checked against these facts, rewritten as text the plug-in should
 * read, and converted by the controller. After setting, the value is read back, so the caller
 * reports what the controller holds. A refused value returns false with a message before anything
 * is set.
 */
#include "CHostParamSetter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "CHostPlugin.h"
#include "CHostText.h"
#include "pluginterfaces/vst/ivstunits.h"

namespace qorhost {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

std::string lower(std::string text) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which bytes of UTF-8 text can be as plain char.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool sameText(const std::string& a, const std::string& b) { return lower(a) == lower(b); }

// Removes `suffix` (any case) and the blanks before it.
bool stripSuffix(std::string& text, const std::string& suffix) {
    // An empty suffix counts as not found, so a parameter without units passes through unchanged.
    // The size test comes before substr, whose start would otherwise wrap below zero.
    if (suffix.empty() || text.size() < suffix.size() || !sameText(text.substr(text.size() - suffix.size()), suffix))
        return false;
    text = trim(text.substr(0, text.size() - suffix.size()));
    return true;
}

std::string joinChoices(const std::vector<std::string>& names) {
    // Three names read "A, B or C", two read "A or B".
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return text;
}

std::string numberText(double value) {
    char text[32];
    // to_chars writes the shortest text that reads back as the same double, with a point whatever
    // the locale; 32 characters are enough for that.
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string withUnits(const std::string& value, const std::string& units) {
    if (units.empty()) return value;
    // Units that begin with a colon join the number directly, so "4" and ":1" give "4:1", while
    // "dB" is set off by a blank.
    return value + (units[0] == ':' ? "" : " ") + units;
}

// What the host learns of a parameter from the texts the plug-in shows
// across its travel: a numeric range, and the values shown by name
// (switch states, or an end shown as "Off" or "∞").
struct CParamFacts {
    ParamID id = 0;
    std::string title;
    std::string units;
    // True once a sampled position showed a number; until then lo, hi and their texts mean
    // nothing.
    bool numeric = false;
    double lo = 0.0, hi = 0.0;            // numeric range, in the shown unit
    double loSlack = 0.0, hiSlack = 0.0;  // half the last shown digit at each end
    std::string loText, hiText;           // the ends as shown
    // In order of travel from 0 to 1, without repeats; the switch test in plugInText relies on
    // this order.
    std::vector<std::string> names;
};

class CParamReader {
public:
    // Only id, title and units are filled here; the range and names stay empty until read() runs.
    // The controller is held as a plain pointer without a reference of its own, so it must outlive
    // the reader.
    CParamReader(IEditController* controller, const ParameterInfo& info) : mController(controller) {
        mFacts.id = info.id;
        mFacts.title = narrow(info.title);
        mFacts.units = narrow(info.units);
    }

    std::string shown(double normalized) const {
        // Zeroed first, so a call that writes nothing gives an empty text, which read() then
        // ignores.
        String128 text{};
        mController->getParamStringByValue(mFacts.id, normalized, text);
        return trim(narrow(text));
    }

    // The number a shown text stands for ("1.20k" is 1200), and half its
    // last digit.
    bool shownNumber(const std::string& text, double& value, double* slack = nullptr) const {
        std::string t = text;
        // The unit goes before the "k", since the "k" stands between number and unit: "24.9kHz"
        // becomes "24.9k", then "24.9" with scale 1000.
        stripSuffix(t, mFacts.units);
        const double scale = stripSuffix(t, "k") ? 1000.0 : 1.0;
        if (!CHostParamSetter::readNumber(t, value)) return false;
        value *= scale;
        if (slack) {
            // Decimals are counted after unit and "k" are gone. "1.20k" leaves "1.20", two
            // decimals, so the slack is 0.5 * 1000 * 0.01 = 5.
            const std::size_t dot = t.find('.');
            const std::size_t decimals = dot == std::string::npos ? 0 : t.size() - dot - 1;
            *slack = 0.5 * scale * std::pow(10.0, -static_cast<double>(decimals));
        }
        return true;
    }

    CParamFacts read() {
        constexpr int kSamples = 64;
        int firstNumeric = -1, lastNumeric = -1;
        // 65 positions, both ends included. A name shown only between two neighbouring positions
        // is not noticed.
        for (int k = 0; k <= kSamples; ++k) {
            const std::string text = shown(static_cast<double>(k) / kSamples);
            double value = 0.0;
            if (shownNumber(text, value)) {
                if (firstNumeric < 0) firstNumeric = k;
                lastNumeric = k;
            } else if (!text.empty() && std::find(mFacts.names.begin(), mFacts.names.end(), text) == mFacts.names.end()) {
                mFacts.names.push_back(text);
            }
        }
        if (firstNumeric < 0) return mFacts;
        mFacts.numeric = true;
        double a = 0.0, b = 0.0, slackA = 0.0, slackB = 0.0;
        std::string textA, textB;
        // The first and last positions that showed a number give numberNear a known numeric point
        // to search from when the end itself shows a name.
        numberNear(0.0, static_cast<double>(firstNumeric) / kSamples, a, textA, slackA);
        numberNear(1.0, static_cast<double>(lastNumeric) / kSamples, b, textB, slackB);
        // Where the shown number falls as the travel rises, the ends are swapped together with
        // their texts and slacks, so lo never exceeds hi.
        if (a > b) std::swap(a, b), std::swap(textA, textB), std::swap(slackA, slackB);
        mFacts.lo = a, mFacts.hi = b;
        mFacts.loText = textA, mFacts.hiText = textB;
        mFacts.loSlack = slackA, mFacts.hiSlack = slackB;
        return mFacts;
    }

private:
    // The number shown at `end`, or where a named end gives way to numbers
    // (found between the end and `inside`, which shows a number).
    void numberNear(double end, double inside, double& value, std::string& text, double& slack) const {
        double at = end;
        const bool named = !shownNumber(shown(end), value);
        if (named) {
            at = inside;
            // Bisection towards the changeover: `at` always shows a number and `end` never does,
            // whichever side the name is on. Forty halvings shrink a gap of at most 1 below 1e-12.
            for (int i = 0; i < 40; ++i) {
                const double middle = 0.5 * (end + at);
                double ignored = 0.0;
                if (shownNumber(shown(middle), ignored)) at = middle;
                else end = middle;
            }
        }
        text = shown(at);
        // Read again at the final position, because after a named end the first attempt left no
        // usable value and the slack has not been worked out yet.
        shownNumber(text, value, &slack);
        // Past the last number shown before a named end lies the end itself
        // (a ratio of 995 shown before "∞" at 1000).
        if (named) slack = std::max(slack, 0.01 * std::fabs(value));
    }

    IEditController* mController;
    CParamFacts mFacts;
};

std::string rangeText(const CParamFacts& f) {
    std::string text = f.title + " takes ";
    if (f.numeric) {
        // The unit is given once after both ends, as in "20 to 500 ms".
        text += withUnits(f.loText + " to " + f.hiText, f.units);
        if (!f.names.empty()) text += ", or " + joinChoices(f.names);
    } else {
        text += joinChoices(f.names);
    }
    return text;
}

// "Title value unit" of the parameter's value as the plug-in shows it.
std::string shownText(const CParamReader& reader, const CParamFacts& f, double normalized) {
    const std::string now = reader.shown(normalized);
    double number = 0.0;
    // The unit follows only a number; a name such as "Off" stands alone.
    return f.title + " " + (reader.shownNumber(now, number) ? withUnits(now, f.units) : now);
}

// The text to hand the plug-in for what the user typed, or an error.
// `typedNumber` is true when it was a number, not one of the names.
bool plugInText(const CParamFacts& f, const std::string& typed, std::string& text, std::string& error,
                bool& typedNumber) {
    typedNumber = false;
    const std::string value = trim(typed);
    // Names are tried before numbers, and the plug-in's own spelling is passed on, so a typed
    // "off" becomes "Off".
    for (const std::string& name : f.names) {
        if (sameText(value, name)) {
            text = name;
            return true;
        }
    }
    const std::string word = lower(value);
    // Words for infinity count only where the plug-in shows "∞" itself; elsewhere they reach
    // readNumber, which refuses values that are not finite.
    const bool hasInfinity = std::find(f.names.begin(), f.names.end(), "∞") != f.names.end();
    if (hasInfinity && (word == "inf" || word == "+inf" || word == "infinity")) {
        text = "∞";
        return true;
    }
    // Only a parameter showing exactly "Off" and then "On" takes 1, true, yes, 0, false and no.
    const bool onOff = !f.numeric && f.names.size() == 2 && f.names[0] == "Off" && f.names[1] == "On";
    if (onOff && (word == "1" || word == "true" || word == "yes" || word == "0" || word == "false" || word == "no")) {
        text = word == "1" || word == "true" || word == "yes" ? "On" : "Off";
        return true;
    }
    if (f.numeric) {
        std::string digits = value;
        double scale = 1.0;
        // "ms" is tested before "s" because it ends in "s" too. With units of ms, "0.5 s" gives
        // scale 1000 and so 500, while "10 ms" and plain "10" stay 10.
        if (f.units == "ms" && !stripSuffix(digits, "ms") && stripSuffix(digits, "s")) scale = 1000.0;
        else if (f.units == "Hz" && stripSuffix(digits, "kHz")) scale = 1000.0;
        else stripSuffix(digits, f.units);
        if (stripSuffix(digits, "k")) scale *= 1000.0;
        double number = 0.0;
        if (CHostParamSetter::readNumber(digits, number)) {
            number *= scale;
            // The slack lets in values the shown end has rounded away. If the last number before a
            // named top is "24.9k", its slack is the larger of 50 and 1 percent, 249, so 25000
            // passes and 25200 is refused.
            if (number < f.lo - f.loSlack || number > f.hi + f.hiSlack) {
                error = f.title + "=" + value + " is out of range: " + rangeText(f);
                return false;
            }
            // Sent in the parameter's own unit without a suffix: "2.5 kHz" goes out as 2500.
            text = numberText(number);
            typedNumber = true;
            return true;
        }
    }
    error = "parameter " + f.title + " does not read \"" + value + "\": " + rangeText(f);
    return false;
}

}  // namespace

std::string CHostParamSetter::shownValues(CHostPlugin& plugin) {
    IEditController* controller = plugin.controller();
    std::string text;
    for (int32 i = 0; i < controller->getParameterCount(); ++i) {
        ParameterInfo info{};
        controller->getParameterInfo(i, info);
        // Program selectors and read-only parameters are left out of the list.
        if (info.flags & (ParameterInfo::kIsProgramChange | ParameterInfo::kIsReadOnly)) continue;
        const CParamReader reader(controller, info);
        // Title and units are all shownText needs, so the 65-position scan of read() is spared
        // here.
        CParamFacts facts;
        facts.title = narrow(info.title);
        facts.units = narrow(info.units);
        text += (text.empty() ? "" : ", ") + shownText(reader, facts, controller->getParamNormalized(info.id));
    }
    return text;
}

bool CHostParamSetter::sameTitle(const std::string& a, const std::string& b) {
    // Drops blanks, hyphens and underscores and ignores case, so "Low-Cut", "low cut" and
    // "LOW_CUT" are the same title.
    auto key = [](const std::string& s) {
        std::string k;
        for (char c : s)
            if (c != ' ' && c != '-' && c != '_') k.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        return k;
    };
    return key(a) == key(b);
}

bool CHostParamSetter::readNumber(const std::string& text, double& value) {
    std::string t = trim(text);
    const std::string minus = "\xE2\x88\x92";  // U+2212
    // from_chars knows only the ASCII minus, so the three bytes of the typographic one are
    // replaced by it; a leading plus, which it does not take either, is removed next.
    if (t.compare(0, minus.size(), minus) == 0) t.replace(0, minus.size(), 1, '-');
    if (!t.empty() && t[0] == '+') t.erase(0, 1);
    if (t.empty() || t[0] == '+') return false;
    const char* end = t.data() + t.size();
    const auto result = std::from_chars(t.data(), end, value);
    // The whole text must be consumed, so "12x" and "1,5" fail, as do "inf" and "nan". `value` may
    // have been overwritten even when this returns false.
    return result.ec == std::errc() && result.ptr == end && std::isfinite(value);
}

bool CHostParamSetter::selectProgram(CHostPlugin& plugin, const std::string& name, std::string& chosen,
                                     std::string& error) {
    IUnitInfo* units = nullptr;
    if (plugin.controller()->queryInterface(IUnitInfo::iid, reinterpret_cast<void**>(&units)) != kResultOk || !units) {
        error = "the plug-in has no program list";
        return false;
    }
    ProgramListInfo list{};
    // Only the first program list is used. If it cannot be had, no names are collected and the
    // preset ends up reported as unknown.
    const bool listed = units->getProgramListCount() > 0 && units->getProgramListInfo(0, list) == kResultOk;
    std::vector<std::string> programs;
    for (int32 i = 0; listed && i < list.programCount; ++i) {
        String128 text{};
        units->getProgramName(list.id, i, text);
        programs.push_back(narrow(text));
    }
    // queryInterface handed over a reference, given back here once the names are copied and before
    // any later return.
    units->release();
    const std::string wanted = trim(name);
    std::vector<int> found;
    for (std::size_t i = 0; i < programs.size(); ++i)
        if (sameText(programs[i], wanted)) found.push_back(static_cast<int>(i));
    // Only when no full name matches is the part after the colon compared, so "punch" finds
    // "Drums:Punch". A full match therefore never competes with short ones.
    if (found.empty()) {
        for (std::size_t i = 0; i < programs.size(); ++i) {
            const std::size_t colon = programs[i].find(':');
            if (colon != std::string::npos && sameText(programs[i].substr(colon + 1), wanted))
                found.push_back(static_cast<int>(i));
        }
    }
    ParamID programId = 0;
    // Kept apart from the ID because 0 can be a valid parameter ID.
    bool hasParam = false;
    for (int32 i = 0; i < plugin.controller()->getParameterCount(); ++i) {
        ParameterInfo info{};
        plugin.controller()->getParameterInfo(i, info);
        if (info.flags & ParameterInfo::kIsProgramChange) programId = info.id, hasParam = true;
    }
    if (found.size() > 1) {
        std::vector<std::string> names;
        for (int i : found) names.push_back(programs[static_cast<std::size_t>(i)]);
        error = "preset \"" + wanted + "\" could be " + joinChoices(names) + ": give its category too";
        return false;
    }
    if (found.empty() || !hasParam) {
        std::string known;
        for (const std::string& p : programs) known += (known.empty() ? "" : ", ") + p;
        error = "unknown preset \"" + wanted + "\" (factory presets: " + known + ")";
        return false;
    }
    // Spreads the list index over 0 to 1: the third of five programs is 2 / 4 = 0.5. A single
    // program takes 0 and avoids dividing by zero.
    const double value = list.programCount > 1 ? static_cast<double>(found[0]) / (list.programCount - 1) : 0.0;
    if (plugin.controller()->setParamNormalized(programId, value) != kResultOk) {
        error = "the plug-in refused preset \"" + programs[static_cast<std::size_t>(found[0])] + "\"";
        return false;
    }
    chosen = programs[static_cast<std::size_t>(found[0])];
    return true;
}

bool CHostParamSetter::setParameter(CHostPlugin& plugin, const std::string& name, const std::string& value,
                                    std::string& effective, std::string& error) {
    IEditController* controller = plugin.controller();
    std::string known;
    for (int32 i = 0; i < controller->getParameterCount(); ++i) {
        ParameterInfo info{};
        controller->getParameterInfo(i, info);
        // The program selector cannot be set by title here; selectProgram handles it.
        if (info.flags & ParameterInfo::kIsProgramChange) continue;
        const std::string title = narrow(info.title);
        // Gathered along the way for the message after the loop, which is reached only when no
        // title matched.
        known += (known.empty() ? "" : ", ") + title;
        if (!sameTitle(title, trim(name))) continue;
        CParamReader reader(controller, info);
        const CParamFacts facts = reader.read();
        std::string text;
        bool typedNumber = false;
        if (!plugInText(facts, value, text, error, typedNumber)) return false;
        String128 wide{};
        copyText(text, wide);
        ParamValue normalized = 0.0;
        // The controller does the conversion, so the parameter's curve need not be known here; it
        // may still refuse a text that passed the range check.
        if (controller->getParamValueByString(info.id, wide, normalized) != kResultTrue) {
            error = "parameter " + title + " does not read \"" + trim(value) + "\": " + rangeText(facts);
            return false;
        }
        controller->setParamNormalized(info.id, normalized);
        // Read back rather than taken from `normalized`, so that `effective` shows what the
        // controller kept.
        const double taken = controller->getParamNormalized(info.id);
        effective = shownText(reader, facts, taken);
        // A number next to a stop shown by name ("Off" above 24.9k Hz) is
        // that stop: said, as it is not what was typed.
        double ignored = 0.0;
        const std::string now = reader.shown(taken);
        if (typedNumber && !reader.shownNumber(now, ignored))
            effective += " (" + trim(value) + " is at the " + (taken >= 0.5 ? "top" : "bottom") + " stop, which is " +
                         now + ")";
        return true;
    }
    error = "unknown parameter \"" + trim(name) + "\" (parameters: " + known + ")";
    return false;
}

}  // namespace qorhost
