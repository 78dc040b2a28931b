#pragma once
// A stand-in for a desktop program (xdg-open, zenity, kdialog): a script in
// a scratch folder put first on PATH for the test's life. Each run records
// its arguments one a line, prints the scripted answer and exits with the
// scripted status.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace qor::test {

class StubProgram {
public:
    explicit StubProgram(const std::vector<std::string>& names) {
        char pattern[] = "/tmp/qor-stub-XXXXXX";
        const char* made = mkdtemp(pattern);
        folder = made ? made : "";
        for (const std::string& name : names) add(name);
        const char* path = std::getenv("PATH");
        hadPath = path != nullptr;
        oldPath = path ? path : "";
        setenv("PATH", (folder + ":" + oldPath).c_str(), 1);
    }
    explicit StubProgram(const std::string& name) : StubProgram(std::vector<std::string>{name}) {}
    ~StubProgram() {
        if (hadPath) {
            setenv("PATH", oldPath.c_str(), 1);
        } else {
            unsetenv("PATH");
        }
        if (!folder.empty()) std::system(("rm -rf '" + folder + "'").c_str());
    }
    StubProgram(const StubProgram&) = delete;
    StubProgram& operator=(const StubProgram&) = delete;

    // Another program name running the same script.
    void add(const std::string& name) {
        const std::string file = folder + "/" + name;
        std::ofstream out(file);
        // Builtins and absolute paths only: tests may empty PATH of all but
        // the stubs.
        out << "#!/bin/sh\n"
               "d='" << folder << "'\n"
               "n=0; while [ -e \"$d/run-$n\" ]; do n=$((n + 1)); done\n"
               "{ printf '%s\\n' \"${0##*/}\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$d/tmp-$$\"\n"
               "/bin/mv \"$d/tmp-$$\" \"$d/run-$n\"\n"
               "[ -f \"$d/answer\" ] && /bin/cat \"$d/answer\"\n"
               "[ -f \"$d/status\" ] && exit $(/bin/cat \"$d/status\")\n"
               "exit 0\n";
        out.close();
        chmod(file.c_str(), 0755);
    }
    void setAnswer(const std::string& text, int status = 0) {
        std::ofstream(folder + "/answer", std::ios::binary) << text;
        std::ofstream(folder + "/status") << status;
    }
    // The program name and arguments of run `n` (from 0), waiting up to
    // `seconds` for it; empty when it never ran.
    std::vector<std::string> waitForRun(int n, double seconds = 5.0) const {
        const std::string file = folder + "/run-" + std::to_string(n);
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (access(file.c_str(), F_OK) != 0) {
            if (std::chrono::steady_clock::now() > end) return {};
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::vector<std::string> lines;
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    int runCount() const {
        int n = 0;
        while (access((folder + "/run-" + std::to_string(n)).c_str(), F_OK) == 0) ++n;
        return n;
    }

    std::string folder;

private:
    bool hadPath = false;
    std::string oldPath;
};

}  // namespace qor::test
