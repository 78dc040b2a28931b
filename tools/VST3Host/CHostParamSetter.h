#pragma once
// Sets a plug-in's factory program and host parameters from what a user
// types on the command line: names in any case, a preset with or without its
// category, values with or without their unit ("10 ms", "-20dB", "4:1"),
// "inf" for an infinite end, "on"/"off" and the like for switches. A value
// outside a parameter's range is refused, never clamped; the effective value
// is read back as the plug-in shows it. The host only knows the texts the
// plug-in shows, so the range is read from them. Main thread.
#include <string>

namespace qorhost {

class CHostPlugin;

class CHostParamSetter {
public:
    // The program whose name is `name` (any case), or whose name after its
    // category (the part after ':') is; false with a message naming the
    // factory programs. `chosen` gets the program's full name.
    static bool selectProgram(CHostPlugin& plugin, const std::string& name, std::string& chosen,
                              std::string& error);

    // The parameter titled `name` (any case; blanks, '-' and '_' ignored).
    // `effective` gets "Title value unit" as the plug-in shows it afterwards,
    // with a note when a typed number fell on a stop shown by name ("Off").
    static bool setParameter(CHostPlugin& plugin, const std::string& name, const std::string& value,
                             std::string& effective, std::string& error);

    // Every parameter's "Title value unit" as the plug-in shows it now,
    // comma-separated (the program and read-only ones left out).
    static std::string shownValues(CHostPlugin& plugin);

    // Titles match in any case, blanks, '-' and '_' ignored.
    static bool sameTitle(const std::string& a, const std::string& b);
    // A number in the C form ('+', the minus sign U+2212 taken), the whole
    // text; false otherwise.
    static bool readNumber(const std::string& text, double& value);
};

}  // namespace qorhost
