#pragma once
// A console that keeps the last 250 log lines in memory, with a thread of
// its own ("console") that a window showing them would run on. write and
// clear may be called from any thread; the owner installs it with
// CConsole::install and destroys it after uninstalling.
#include <cstddef>
#include <cstdint>
#include <pthread.h>

#include "Core/CConsole.h"
#include "Core/CQorMemAllocator.h"
#include "Core/CStringList.h"
#include "Core/CThread.h"

namespace qor {

class CConsoleWindow : public CConsole, public CThread {
public:
    static constexpr std::int32_t kMaxLines = 250;

    // Both bases come from the pool; this settles which of their operators.
    static void* operator new(std::size_t size) noexcept { return CQorMemAllocator::alloc(size); }
    static void operator delete(void* block) noexcept {
        if (block) CQorMemAllocator::free(block);
    }

    CConsoleWindow();
    // Stops and joins the thread before its lock and lines go.
    ~CConsoleWindow() override;

    void clear() override;
    void write(const char* text) override;

    std::int32_t lineCount() const;
    // A copy of the lines, oldest first.
    void copyLines(CStringList& lines) const;

protected:
    CError* run() override;

private:
    mutable pthread_mutex_t mMutex;
    CStringList mLines;
};

}  // namespace qor
