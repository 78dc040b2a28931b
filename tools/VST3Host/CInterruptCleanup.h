#pragma once
// Removes the job's temporary output, and a test file the run made, when
// the program is interrupted (INT, TERM, HUP or QUIT) and exits with 128 +
// the signal's number, so no hidden ".OUT.<pid>.part" file outlives the
// job. Once the output has taken its name the job is done: a signal then
// lets the run end as it would have, with its own result. The handler does
// only what is safe in a signal handler (unlink, write, _exit) on paths set
// up before it is armed, on the main thread: another thread that takes a
// signal passes it there, so the note is the job's last line. Set up on
// the main thread.
#include <signal.h>

#include <string>

namespace qorhost {

class CInterruptCleanup {
public:
    // Holds the handled signals back on this thread for its life, so a
    // file made and tracked inside it is never left by a signal that came
    // between the two: the signal is taken when it ends (another thread
    // that takes one passes it here).
    class CHeld {
    public:
        CHeld();
        ~CHeld();
        CHeld(const CHeld&) = delete;
        CHeld& operator=(const CHeld&) = delete;

    private:
        sigset_t mBefore;
    };

    // Installs the handler for the signals the program does not ignore (a
    // HUP ignored under nohup stays ignored). The program, once.
    static void install();

    // The temporary file to remove, one at a time; untrack() once it is
    // renamed or removed. Without install() these only keep the path.
    static void track(const std::string& path);
    static void untrack();
    // The same for a finished file this run made before its main work (the
    // --generate test file), removed too when the run is interrupted.
    static void trackMade(const std::string& path);
    static void untrackMade();

    // Around the rename of the tracked temporary to `target`: a signal
    // that finds the temporary gone meanwhile knows it was renamed. The
    // job's output (`final`) then stands and the run goes on to its end; a
    // test file is removed as one this run made. renamed() says whether it
    // was (and then untracks the temporary).
    static void renaming(const std::string& target, bool final);
    static void renamed(bool done);
};

}  // namespace qorhost
