#pragma once
// The one way out for log text. print() goes to the installed console object
// (if any) and, when a log-file path is set, to that file under one recursive
// lock; any thread may log. Nothing is installed and the path is empty unless
// the application (or a test) sets them. Consoles are owned by whoever
// installs them; the log state itself lives for the whole process.
#include <cstdint>

#include "Core/CCheckedObject.h"

namespace qor {

class CString;

class CConsole : public CCheckedObject {
public:
    // Room of a formatted log line, and of that line joined to an object's
    // full name as "%s // %s"; longer texts are cut, never overrun.
    static constexpr std::int32_t kLineBytes = 1024;
    static constexpr std::int32_t kObjectLineBytes = 1280;

    virtual ~CConsole();

    // Implemented by console objects; called outside the log lock, so a
    // console guards itself.
    virtual void clear() = 0;
    virtual void write(const char* text) = 0;

    // Logs one NUL-terminated 8-bit text; with `newline` a line feed follows
    // it in the file. Safe from any thread.
    static void print(const char* text, bool newline);

    // Clears the installed console and makes the next file output rewrite
    // the log file instead of appending to it.
    static void clearLog();

    // Logs `text` about an object: "text // fullName" when the name is not
    // empty, else the text alone. The text is cut to 1023 bytes and the
    // joined line to 1279; 32-bit names are narrowed (low byte of each
    // character).
    static void printAboutObject(const char* text, const CString& fullName);
    static void printAboutObject(const char* text, const char* fullName);

    // printf-style forms of the two above, formatted with bounded writes and
    // the C locale's decimal point.
    static void printLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void printLineAbout(const CString& fullName, const char* format, ...) __attribute__((format(printf, 2, 3)));

    // The installed console object (not owned), null when none.
    static void install(CConsole* console);
    static CConsole* installed();

    // The log file. An empty path (the default) turns file output off;
    // setting a path makes the next output truncate that file, later ones
    // append. The file has a descriptor of its own: the process's standard
    // streams are never touched.
    static void setLogFilePath(const char* path);
    // The same, but the file keeps what it holds: every output appends, so
    // a file named by the user, or shared by several runs, loses nothing.
    static void appendToLogFile(const char* path);
    static bool hasLogFile();
    // Copies the path (NUL-terminated, cut to `room` − 1 bytes) into `out`;
    // returns its full length.
    static std::int32_t getLogFilePath(char* out, std::int32_t room);

    // The recursive log lock, for code that must keep several lines
    // together. Every lock must be matched by an unlock on the same thread.
    static void lockLog();
    static void unlockLog();
};

}  // namespace qor
