/*
 * Parses a command line against declared required and optional arguments, and prints the usage
 * text built from the same declarations. Arguments are declared first, then setArguments() stores
 * the raw entries and check() sorts them: options are taken out of mArguments, so that what stays
 * behind lines up by index with mRequired. Only after that sorting does parseArgValue() convert
 * each text by its type, defaults included. Usage output goes through printWord(), which wraps
 * lines by passing a column counter along, and ends in emit(), which writes to mOutput or to
 * stdout.
 */
#include "Core/CArguments.h"

#include <cstdio>

#include "Core/AsciiChars.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/COutputStream.h"
#include "Core/CSystem.h"

namespace qor {

namespace {

// The caller passes its own line number so that the record points at the check that failed and not
// at this helper. In the message %1 is `arg1` and %2 the position.
CError* commandLineError(const char* message, const CString& arg1, std::int32_t position, std::int32_t line) {
    return CError::add(nullptr, __FILE__, line, CString::empty, message, arg1, CString::fromInt(position));
}

// Pieces of `text` between '=' signs, empty ones kept.
void splitAtEquals(const CString& text, CStringList& pieces) {
    // The list is reused from one option to the next, so old pieces must go first.
    pieces.clear();
    std::int32_t start = 0;
    // The index runs one past the last character so that the end closes the final piece. "out=a"
    // gives "out" and "a", "out=" gives "out" and an empty piece, and an empty text gives one
    // empty piece, so pieces[0] exists for every input.
    for (std::int32_t i = 0; i <= text.length(); ++i) {
        if (i == text.length() || text[i] == '=') {
            pieces.append(CString(text, start, i - start));
            start = i + 1;
        }
    }
}

}  // namespace

// Help is declared like any other option, so it takes part in name lookup and in the usage list,
// and mOptional is not empty even when the program declares no options.
CArguments::CArguments() {
    addOptional('h', "help", kBool, "-h, --help: prints this information.", "false");
}

// The two lists own the declarations. mOptionsByName points at the same COptional objects, often
// twice, and must not be used to delete them.
CArguments::~CArguments() {
    for (CRequired* r : mRequired) delete r;
    for (COptional* o : mOptional) delete o;
}

// Entry 0, the program's own name, is skipped and a null entry becomes an empty text. Positions
// and values that an earlier check() left in the declarations are not reset here.
void CArguments::setArguments(int argc, const char* const* argv) {
    mArguments.clear();
    for (int i = 1; i < argc; ++i) mArguments.appendNew()->assignUTF8(argv[i] ? argv[i] : "");
}

// The order of these calls is the order on the command line: the first one declared takes the
// first entry that is not an option.
void CArguments::addRequired(const CString& name, std::int32_t type, const CString& help) {
    CRequired* r = new CRequired();
    r->name = name;
    r->type = type;
    r->help = help;
    mRequired.append(r);
}

// Names are given without dashes. `help` is printed as it stands, so it has to spell out the
// option's names itself, and `defaultValue` must be valid for `type` because check() parses it
// when the option is not given.
void CArguments::addOptional(char shortName, const CString& longName, std::int32_t type, const CString& help,
                             const CString& defaultValue) {
    COptional* o = new COptional();
    o->shortName = shortName;
    o->longName = longName;
    o->type = type;
    o->help = help;
    o->valueText = defaultValue;
    mOptional.append(o);
    // Short and long names share one map, both leading to the same object. A name declared twice
    // leads to the later option, while the earlier one stays in mOptional and is still listed and
    // parsed.
    if (shortName) {
        const char name[2] = {shortName, 0};
        mOptionsByName.findOrInsert(CString(name))->value = o;
    }
    if (!longName.isEmpty()) mOptionsByName.findOrInsert(longName)->value = o;
}

// Takes a short or a long name without dashes; null for an undeclared one. The object still
// belongs to this class. Its position is 0 or more once check() has met the option on the command
// line.
const CArguments::COptional* CArguments::optional(const CString& name) const {
    const auto* node = mOptionsByName.find(name);
    return node ? node->value : nullptr;
}

// Returns null when every argument was accepted. A record without a message means that usage was
// printed instead, either because nothing was given where something is required or because help
// was asked for; the caller has to stop in both cases.
CError* CArguments::check() {
    const std::int32_t requiredCount = mRequired.count;
    if (requiredCount > 0 && mArguments.count() == 0) {
        printUsage(false);
        printParagraph("Please specify --help or -h to get the command line information.", false, false);
        return CError::add(nullptr, QOR_ERR_LOC);
    }

    // `v` is the index of the next unread entry and also the number of required arguments found so
    // far. `p` is the position shown to the user; an option and its separate value count as one,
    // so in "-o out.txt in.txt" the last entry has position 2.
    std::int32_t v = 0;
    std::int32_t p = 1;
    CStringList pieces;
    while (v < mArguments.count()) {
        CString& entry = *mArguments[v];
        entry = entry.trim();
        // A leading dash makes an entry an option, so a required argument cannot start with one. A
        // blank entry counts as a required argument, and its type decides later whether empty is
        // allowed.
        if (entry.isEmpty() || entry[0] != '-') {
            if (v >= requiredCount)
                return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                                   "@qorstr_CArguments_check_TooManyArguments Too many arguments specified in the "
                                   "command line at position %1.",
                                   CString::fromInt(p));
            // Only `v` moves on here, as the entry stays in the list; the option branch removes
            // its entry instead and leaves `v` in place.
            mRequired[v]->position = p++;
            ++v;
            continue;
        }
        if (entry.length() == 1)
            return commandLineError("@qorstr_CArguments_check_InvalidArgument Invalid argument \"%1\" specified at "
                                    "command line position %2.",
                                    entry, p, __LINE__);

        COptional* option = nullptr;
        CString matched;
        CString value;
        if (entry[1] == '-') {
            // Long form, "--name" or "--name=value". A bare "--" gives an empty name, which
            // addOptional() never puts in the map, so it is refused as unknown.
            splitAtEquals(CString(entry, 2, -1), pieces);
            matched = pieces[0]->trim();
            const auto* node = mOptionsByName.find(matched);
            option = node ? node->value : nullptr;
            // The shared map would also find "h" for "--h"; a short name behind two dashes is
            // refused here.
            const bool isShortName = option && matched.length() == 1 && matched[0] == option->shortName;
            if (!option || isShortName || mRefusedLongNames.contains(matched))
                return commandLineError("@qorstr_CArguments_check_InvalidArgumentName Invalid argument name in "
                                        "\"%1\" specified at command line position %2.",
                                        entry, p, __LINE__);
            // A boolean may stand alone or carry a value, as in "--name=false"; other types need
            // the "=". "--name=" passes with an empty value, which the type check judges later,
            // while "--name=a=b" makes three pieces and is refused.
            if (pieces.count() == 1 && option->type == kBool) {
                value = "true";
            } else if (pieces.count() == 2) {
                value = pieces[1]->trim();
            } else {
                return commandLineError("@qorstr_CArguments_check_NoArgumentValue No argument value specified in "
                                        "\"%1\" at command line position %2.",
                                        entry, p, __LINE__);
            }
        } else {
            // Short form: one letter, with the rest of the entry as its value. "-ofile" gives "o"
            // and "file", and "-o=file" keeps the "=" in the value.
            matched = CString(entry, 1, 1);
            const auto* node = mOptionsByName.find(matched);
            option = node ? node->value : nullptr;
            if (!option)
                return commandLineError("@qorstr_CArguments_check_InvalidArgumentName Invalid argument name in "
                                        "\"%1\" specified at command line position %2.",
                                        entry, p, __LINE__);
            const CString rest = CString(entry, 2, -1).trim();
            if (option->type == kBool) {
                // Flags cannot be joined: "-help" is read as "h" followed by "elp" and ends here.
                if (!rest.isEmpty())
                    return commandLineError("@qorstr_CArguments_check_UnexpectedArgValue Unexpected argument value "
                                            "specified in \"%1\" at command line position %2.",
                                            entry, p, __LINE__);
                value = "true";
            } else if (!rest.isEmpty()) {
                value = rest;
            } else if (v + 1 < mArguments.count()) {
                // The next entry is taken whatever it starts with, so "-n -5" gives -5. It is read
                // before its removal, which keeps it from being parsed as an argument of its own.
                value = mArguments[v + 1]->trim();
                mArguments.removeItem(v + 1);
            } else {
                return commandLineError("@qorstr_CArguments_check_NoArgumentValue No argument value specified in "
                                        "\"%1\" at command line position %2.",
                                        entry, p, __LINE__);
            }
        }

        // Both names lead to one object, so giving the short form and then the long one is a
        // redefinition too. The message quotes the name used the first time.
        if (option->position >= 0)
            return commandLineError("@qorstr_CArguments_check_RedefinedArgValue Redefining argument \"%1\"'s value at "
                                    "command line position %2 is not allowed.",
                                    option->givenName, p, __LINE__);
        // Help ends the parse at once: later entries are not looked at, and a value such as
        // "--help=false" makes no difference.
        if (matched == "h" || matched == "help") {
            printUsage(true);
            return CError::add(nullptr, QOR_ERR_LOC);
        }
        option->givenName = matched;
        option->position = p++;
        option->valueText = value;
        // Removing the entry brings the next unread one to index `v`.
        mArguments.removeItem(v);
    }

    if (mArguments.count() < requiredCount)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CArguments_check_NotEnoughArguments Not enough required arguments specified in "
                           "the command line.");
    // Only required entries are left now, so index i means the same argument in both lists. The
    // text is written back afterwards because parsing may have changed it, for example by adding a
    // folder's slash.
    for (std::int32_t i = 0; i < requiredCount; ++i) {
        CRequired& r = *mRequired[i];
        r.text = *mArguments[i];
        if (CError* err = parseArgValue(r.value, r.text, r.type, r.name, r.position))
            return CError::add(err, QOR_ERR_LOC);
        *mArguments[i] = r.text;
    }
    // Options that were not given are parsed from their default text. A kFileName option with an
    // empty default would therefore fail whenever it is left out; kFileNameOrNone accepts that.
    for (COptional* o : mOptional) {
        const CString& name = o->givenName.isEmpty() ? o->longName : o->givenName;
        if (CError* err = parseArgValue(o->value, o->valueText, o->type, name, o->position))
            return CError::add(err, QOR_ERR_LOC);
    }
    return nullptr;
}

// Checks `text` against `type` and may rewrite it in place. File names, folders and identifiers
// have their result in `text`; booleans and numbers have it in `value`. An unlisted type accepts
// any text.
CError* CArguments::parseArgValue(CValue& value, CString& text, std::int32_t type, const CString& name,
                                  std::int32_t position) {
    const CString at = CString::fromInt(position);
    value.d = 0.0;
    switch (type) {
        case kFileName:
        case kFileNameOrNone:
        case kFolderName: {
            for (std::int32_t i = 0; i < text.length(); ++i)
                if (text[i] < 31)
                    return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                                       "@qorstr_CArguments_parseArgValue_InvalidFileChar Argument \"%1\" specified at "
                                       "the command line position %2 contains unallowed characters.",
                                       name, at);
            // Done before the slash tests, so that "dir\" is seen to end with a slash just as
            // "dir/" is.
            text.replaceAll("\\", "/");
            if (type == kFileName && text.isEmpty())
                return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                                   "@qorstr_CArguments_parseArgValue_EmptyFileName File name argument \"%1\" specified "
                                   "at the command line position %2 cannot be empty.",
                                   name, at);
            const bool endsWithSlash = !text.isEmpty() && text[text.length() - 1] == '/';
            if (type != kFolderName && endsWithSlash)
                return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                                   "@qorstr_CArguments_parseArgValue_SlashFileName File name argument \"%1\" specified "
                                   "at the command line position %2 cannot end with a slash.",
                                   name, at);
            // A folder always leaves with its closing slash, "out" becoming "out/". An empty one
            // stays empty, since adding a slash would turn it into the root folder.
            if (type == kFolderName && !text.isEmpty() && !endsWithSlash) text += "/";
            return nullptr;
        }
        case kIdentifier:
            if (text.isEmpty())
                return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                                   "@qorstr_CArguments_parseArgValue_EmptyCIdent Argument \"%1\" specified at the "
                                   "command line position %2 contains an empty C identifier.",
                                   name, at);
            if (!isAsciiLetter(text[0]) && text[0] != '_')
                return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                                   "@qorstr_CArguments_parseArgValue_CIdentNonAlpha C identifier \"%1\" specified in "
                                   "the \"%2\" argument at the command line position %3 cannot begin with a non-alpha "
                                   "character.",
                                   text, name, at);
            // Starts at 1 because the first character has passed a stricter test that does not
            // allow digits.
            for (std::int32_t i = 1; i < text.length(); ++i) {
                const std::int32_t c = text[i];
                if (!isAsciiLetter(c) && c != '_' && !(c >= '0' && c <= '9'))
                    return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                                       "@qorstr_CArguments_parseArgValue_InvalidCIdentChar C identifier \"%1\" "
                                       "specified in the \"%2\" argument at the command line position %3 contains "
                                       "unallowed character(s).",
                                       text, name, at);
            }
            return nullptr;
        case kBool: {
            text = text.toLower();
            bool ok = false;
            value.b = text.toBool(false, &ok);
            if (!ok)
                return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                                   "@qorstr_CArguments_parseArgValue_InvalidBool Invalid argument \"%1\"'s boolean "
                                   "value \"%2\" specified at the command line position %3.",
                                   name, text, at);
            return nullptr;
        }
        case kInt: {
            bool ok = false;
            value.i = text.toInt(0, &ok);
            if (!ok)
                return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                                   "@qorstr_CArguments_parseArgValue_InvalidInt Invalid argument \"%1\"'s integer "
                                   "value \"%2\" specified at the command line position %3.",
                                   name, text, at);
            return nullptr;
        }
        case kDouble: {
            bool ok = false;
            // The parser has to match how the string is stored, wide or narrow.
            const double d = text.isWide() ? parseDoubleWide(text.data32(), &ok) : parseDouble(text.c_str(), &ok);
            value.d = ok ? d : 0.0;
            if (!ok)
                return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                                   "@qorstr_CArguments_parseArgValue_InvalidDouble Invalid argument \"%1\"'s floating "
                                   "point value \"%2\" specified at the command line position %3.",
                                   name, text, at);
            return nullptr;
        }
        default:
            return nullptr;
    }
}

// ---- Usage text ----------------------------------------------------------------------

void CArguments::emit(const CString& text) {
    CByteBuffer utf8;
    text.toUTF8(utf8);
    // The converted size includes the terminating zero, which must not be written out.
    const std::int32_t n = utf8.size() > 0 ? utf8.size() - 1 : 0;
    if (n == 0) return;
    if (mOutput) {
        // The usage is advice only; a sink that refuses it loses it.
        CError::destroy(mOutput->write(utf8.data(), n));
        return;
    }
    std::fwrite(utf8.data(), 1, static_cast<std::size_t>(n), stdout);
}

CString CArguments::programName() const {
    if (!mProgramName.isEmpty()) return mProgramName;
    const CString& path = CSystem::getModulePath();
    const std::int32_t slash = path.findLast("/");
    // Keeps what follows the last slash, or the whole path when it has none.
    return slash >= 0 ? CString(path, slash + 1, -1) : path;
}

// `column` carries the state between calls: 0 at the start of a line, otherwise the columns used,
// negated when the last word ended a sentence. After "Done." it is -5, so "Next" is set off by two
// spaces and leaves 11.
void CArguments::printWord(const CString& word, std::int32_t& column, bool indent) {
    const std::int32_t length = word.length();
    if (length == 0) return;
    std::int32_t gap = 0;
    if (column < 0) {
        gap = 2;
        column = -column;
    } else if (column > 0) {
        gap = 1;
    }
    // The comparison keeps a line at least one column short of kLineWidth.
    if (gap + column + length >= kLineWidth) {
        emit(indent ? "\n  " : "\n");
        emit(word);
        // A word longer than the line is not split; the remainder is the column it ends in once
        // the terminal has wrapped it. With a width of 80, 90 characters leave 10.
        column = (length + (indent ? 2 : 0)) % kLineWidth;
    } else {
        emit(gap == 2 ? "  " : (gap == 1 ? " " : ""));
        emit(word);
        column += gap + length;
    }
    if (word[length - 1] == '.') column = -column;
}

// `indent` affects only the continuation lines, which start two columns in; the first line stays
// at the margin. An empty text still writes its line end.
void CArguments::printParagraph(const CString& text, bool indent, bool extraBlankLine) {
    CStringList words;
    text.split(words, ' ', true, true);
    std::int32_t column = 0;
    for (const CString* word : words) printWord(*word, column, indent);
    emit(extraBlankLine ? "\n\n" : "\n");
}

// The short form stops after the description; the detailed one adds the help text of every
// declared argument.
void CArguments::printUsage(bool detailed) {
    const CString program = programName();
    std::int32_t column = 0;
    printWord(program, column, false);
    CStringList banner;
    mBanner.split(banner, ' ', true, true);
    for (std::int32_t i = 0; i < banner.count(); ++i) {
        // The parentheses are joined to the first and last words so that wrapping cannot separate
        // them: "Demo Tool" prints as "(Demo Tool)", and a single word gets both.
        CString word = i == 0 ? CString("(", *banner[i]) : *banner[i];
        if (i == banner.count() - 1) word += ")";
        printWord(word, column, false);
    }
    emit("\n\n");

    column = 0;
    printWord("Usage:", column, true);
    printWord(program, column, true);
    for (const CRequired* r : mRequired) printWord(CString("<", CString(r->name, ">")), column, true);
    // The built-in help option is always counted, so only a second one makes "[options]" worth
    // showing.
    if (mOptional.count > 1) printWord("[options]", column, true);
    emit("\n\n");

    printParagraph(mDescription, false, true);
    if (!detailed) return;
    if (mRequired.count > 0) {
        printParagraph(mRequired.count == 1
                           ? "* Required argument:"
                           : "* Required arguments (should be defined in a strict left-to-right order):",
                       false, false);
        for (const CRequired* r : mRequired) printParagraph(r->help, true, false);
        emit("\n");
    }
    printParagraph("* Optional arguments (can be defined anywhere in the command line):", false, false);
    for (const COptional* o : mOptional) printParagraph(o->help, true, false);
}

}  // namespace qor
