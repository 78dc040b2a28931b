/*
 * Stores log lines in a bounded list, with one recursive mutex around each access, so writers and
 * readers on different threads do not see it half changed. Readers get a count or a copy, not the
 * list itself. The object's own thread does nothing with the lines; it waits until waitSignal
 * returns false.
 */
#include "Core/CConsoleWindow.h"

#include "Core/CMutexGuard.h"
#include "Core/CString.h"

namespace qor {

namespace {

class CLock {
public:
    explicit CLock(pthread_mutex_t& mutex) : mMutex(mutex) { pthread_mutex_lock(&mMutex); }
    ~CLock() { pthread_mutex_unlock(&mMutex); }
    CLock(const CLock&) = delete;
    CLock& operator=(const CLock&) = delete;

private:
    pthread_mutex_t& mMutex;
};

}  // namespace

CConsoleWindow::CConsoleWindow() : CThread("console") {
    initRecursiveMutex(&mMutex);
}

CConsoleWindow::~CConsoleWindow() {
    // run() takes the lock, so the thread must be gone before the lock is.
    stopThread();
    {
        CLock lock(mMutex);
        mLines.clear();
    }
    pthread_mutex_destroy(&mMutex);
}

void CConsoleWindow::write(const char* text) {
    CLock lock(mMutex);
    mLines.appendCString(text ? text : "");
    // Each call adds one line, so dropping the oldest one is enough to hold the count at 250.
    if (mLines.count() > kMaxLines) mLines.removeItem(0);
}

void CConsoleWindow::clear() {
    CLock lock(mMutex);
    mLines.clear();
}

std::int32_t CConsoleWindow::lineCount() const {
    CLock lock(mMutex);
    return mLines.count();
}

void CConsoleWindow::copyLines(CStringList& lines) const {
    CLock lock(mMutex);
    lines.assign(mLines);
}

CError* CConsoleWindow::run() {
    { CLock lock(mMutex); }
    while (waitSignal()) {
    }
    return nullptr;
}

}  // namespace qor
