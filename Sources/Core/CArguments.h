#pragma once
// Command-line parser of the framework's tools: matches argument texts to
// declared positional and optional arguments, converts values by type,
// reports problems with their command-line position and prints a wrapped
// usage text. One thread; owns its definitions and its copy of the arguments.
#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Core/COrderedMap.h"
#include "Core/CPoolArray.h"
#include "Core/CString.h"
#include "Core/CStringList.h"
#include "Core/CStringMap.h"

namespace qor {

class CError;
class COutputStream;

class CArguments : public CCheckedObject {
public:
    // Value types; codes above kDouble are taken as text.
    static constexpr std::int32_t kText = 0;
    static constexpr std::int32_t kFileName = 1;        // not empty, no trailing '/'
    static constexpr std::int32_t kFileNameOrNone = 2;  // may be empty
    static constexpr std::int32_t kFolderName = 3;      // ends with '/' unless empty
    static constexpr std::int32_t kIdentifier = 4;      // a C identifier
    static constexpr std::int32_t kBool = 5;
    static constexpr std::int32_t kInt = 6;
    static constexpr std::int32_t kDouble = 7;

    // Lines of the usage text wrap before this column.
    static constexpr std::int32_t kLineWidth = 80;

    // A parsed value, read by the argument's type.
    union CValue {
        bool b;
        std::int32_t i;
        double d;
    };

    struct CRequired : CCheckedObject {
        CString name;
        std::int32_t type = kText;
        CString help;
        std::int32_t position = -1;  // on the command line, from 1
        CValue value{};
        CString text;                // the value text after conversion
    };

    struct COptional : CCheckedObject {
        char shortName = 0;
        CString longName;
        std::int32_t type = kText;
        CString help;
        CString valueText;           // the default until the command line sets it
        CString givenName;           // the name it was given under
        std::int32_t position = -1;  // -1 until given
        CValue value{};
    };

    // Declares the help option (-h, --help), which prints the detailed usage.
    CArguments();
    CArguments(const CArguments&) = delete;
    CArguments& operator=(const CArguments&) = delete;
    ~CArguments();

    // The argument texts after the program name (argv[0]).
    void setArguments(int argc, const char* const* argv);
    // The list check() works on; afterwards only the positional entries remain.
    CStringList& arguments() { return mArguments; }

    void setDescription(const CString& text) { mDescription = text; }
    void setBanner(const CString& text) { mBanner = text; }
    // The name at the top of the usage; the module file's name when empty.
    void setProgramName(const CString& name) { mProgramName = name; }
    // Where the usage goes (not owned); standard output when null.
    void setOutput(COutputStream* output) { mOutput = output; }

    // Required arguments are matched in the order they are declared.
    void addRequired(const CString& name, std::int32_t type, const CString& help);
    // An option given as -x value, -xvalue or --long=value (bool options
    // bare as -x or --long). Its default is converted like a given value, so
    // a file-name option needs one that passes its checks.
    void addOptional(char shortName, const CString& longName, std::int32_t type, const CString& help,
                     const CString& defaultValue);
    // A long name that may only be given in its short form.
    void refuseLongName(const CString& name) { mRefusedLongNames.findOrInsert(name); }

    // Parses the arguments. The help request and an empty command line (with
    // required arguments declared) print the usage and end with an error
    // whose message line is empty.
    [[nodiscard]] CError* check();
    // Converts and checks `text` (which may change: slashes, case) by `type`.
    [[nodiscard]] CError* parseArgValue(CValue& value, CString& text, std::int32_t type, const CString& name,
                                        std::int32_t position);

    void printUsage(bool detailed);
    void printParagraph(const CString& text, bool indent, bool extraBlankLine);
    // Prints one word at `column`, wrapping before kLineWidth; a column below
    // 0 marks the end of a sentence (two blanks follow).
    void printWord(const CString& word, std::int32_t& column, bool indent);

    std::int32_t requiredCount() const { return mRequired.count; }
    const CRequired& required(std::int32_t index) const { return *mRequired[index]; }
    // By short or long name; null when there is none.
    const COptional* optional(const CString& name) const;

private:
    void emit(const CString& text);
    CString programName() const;

    CStringList mArguments;
    CString mDescription;
    CString mBanner;
    CString mProgramName;
    COutputStream* mOutput = nullptr;
    CPoolList<CRequired*> mRequired;
    CPoolList<COptional*> mOptional;
    COrderedMap<CString, COptional*> mOptionsByName;
    CStringSet mRefusedLongNames;
};

}  // namespace qor
