/*
 * Ties the mutex's lifetime to the table object: initialised on construction, destroyed with it.
 */
#include "UI/CFileDialogState.h"

#include "Core/CMutexGuard.h"

namespace qor {

CFileDialogState::CFileDialogState() { initRecursiveMutex(&mutex); }

CFileDialogState::~CFileDialogState() { pthread_mutex_destroy(&mutex); }

}  // namespace qor
