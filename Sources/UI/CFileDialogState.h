#pragma once
// The pending file-dialog requests of the whole module, by id, shared by
// every editor. Any thread may look a request up; the table and the id
// counter are guarded by one recursive mutex and always copied out under
// it. One module-wide object, made at load and destroyed at unload.
#include <pthread.h>

#include <cstdint>

#include "Core/COrderedMap.h"
#include "Core/CString.h"
#include "Core/CStringList.h"
#include "UI/CFileDialogSettings.h"

namespace qor {

namespace platform {
class WindowSystem;
}

struct CFileDialogRequest {
    // The desktop whose loop runs the request's deferred steps and its
    // dialog; null marks "no such request".
    platform::WindowSystem* relay = nullptr;
    CFileDialogSettings settings;
    CString viewName;
    std::int32_t routerId = 0;
};

class CFileDialogState {
public:
    CFileDialogState();
    ~CFileDialogState();
    CFileDialogState(const CFileDialogState&) = delete;
    CFileDialogState& operator=(const CFileDialogState&) = delete;

    CFileDialogRequest defaultRequest;
    COrderedMap<std::int32_t, CFileDialogRequest> requests;
    std::int32_t nextId = 1;
    const CStringList emptyResult;
    pthread_mutex_t mutex;
};

}  // namespace qor
