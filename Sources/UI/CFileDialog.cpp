/*
 * Carries a view's file dialog from request to answer in steps that share one mutex-guarded table,
 * with the request's id as the only link between them. Showing a dialog files a private copy of
 * the settings and posts the opening step; that step looks the id up again and starts the
 * desktop's dialog. The answer is reduced to a list of strings, turned into event arguments, and
 * sent by router id. A last posted step then erases the entry. Steps work on copies of the
 * request, so the lock is not held while a dialog is started or an event is sent.
 */
#include "UI/CFileDialog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "Core/Application.h"
#include "Core/CAppData.h"
#include "Core/CAppDataGlobal.h"
#include "Core/CAppDataLocal.h"
#include "Core/CByteBuffer.h"
#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CMutexGuard.h"
#include "Core/CNotifyServer.h"
#include "Core/CSystem.h"
#include "Core/CWriteSeqBuffer.h"
#include "Platform/WindowSystem.h"
#include "UI/CView.h"
#include "UI/StdUtf8.h"

namespace qor {

namespace {

CString fromUtf8(const std::string& text) {
    CString out;
    out.assignUTF8(text.data(), static_cast<std::int32_t>(text.size()));
    return out;
}

// The store a remembered-folder item lives in and its name there.
CAppData* folderStore(const CString& itemName, CString& name) {
    // The leading "/" only selects the store and is cut from the name: "/open" becomes "open" in
    // the global store, while "open" stays as it is in the local one.
    if (itemName.startsWith("/")) {
        name = CString(itemName, 1, itemName.length() - 1);
        return getAppDataGlobal();
    }
    name = itemName;
    return getAppDataLocal();
}

// Needs both read and search permission, since a folder must be listed and entered. stat follows
// symbolic links, so a link to a folder passes too.
bool isReadableFolder(const CString& folder) {
    const std::string path = utf8Of(folder);
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           ::access(path.c_str(), R_OK | X_OK) == 0;
}

// The remembered folder, or "." when there is none that can be used.
CString rememberedFolder(const CString& itemName, const CString& viewName) {
    CString name;
    CAppData* store = folderStore(itemName, name);
    if (!store) return ".";
    CByteBuffer bytes;
    store->loadItem(name, bytes, CAppData::kDataTag, true);
    // An empty buffer counts as nothing remembered and falls back without a message, unlike a
    // record that can't be decoded or a folder that can't be used.
    if (bytes.size() == 0) return ".";
    CMemoryReader reader(bytes.data(), bytes.size());
    CString folder;
    if (CError* error = reader.readString(folder)) {
        CError::printAndDestroy(CError::add(error, QOR_ERR_LOC, viewName));
        return ".";
    }
    if (!isReadableFolder(folder)) {
        CConsole::printAboutObject("Remembered dialog folder not readable; starting in \".\"", viewName);
        return ".";
    }
    return folder;
}

// Failures are printed and go no further, so a folder that can't be stored doesn't keep the answer
// from reaching the view.
void rememberFolder(const CString& itemName, const CString& folder, const CString& viewName) {
    CString name;
    CAppData* store = folderStore(itemName, name);
    CWriteSeqBuffer writer;
    if (CError* error = writer.writeString(folder)) {
        CError::printAndDestroy(CError::add(error, QOR_ERR_LOC, viewName));
        return;
    }
    CByteBuffer bytes;
    writer.moveToBuffer(bytes);
    if (!store) return;
    if (CError* error = store->saveItem(name, bytes, nullptr, CAppData::kDataTag)) {
        CError::printAndDestroy(CError::add(error, QOR_ERR_LOC, viewName));
    }
}

// Splits at the last "/": the text after it, and `path` keeps the text up to
// and including it; without one the name is everything and the path empty.
CString splitName(CString& path) {
    // For "/home/a.txt" the slash is at 5, so the name takes 11 - 5 - 1 = 5 characters from 6,
    // "a.txt", and the path keeps the first 6, "/home/".
    const std::int32_t slash = path.findLast("/");
    if (slash < 0) {
        CString name = path;
        path = CString();
        return name;
    }
    CString name(path, slash + 1, path.length() - slash - 1);
    path = CString(path, 0, slash + 1);
    return name;
}

// With type "txt", "report" becomes "report.txt" and "report.md" is left alone. An empty name
// stays empty, so a chosen folder never turns into ".txt".
CString withDefaultType(const CString& name, const CString& defaultType) {
    if (name.isEmpty() || defaultType.isEmpty() || !CSystem::getFileExtension(name).isEmpty()) return name;
    CString out = name;
    out += ".";
    out += defaultType;
    return out;
}

// The task carries the id and not a pointer to the request, because the entry may be erased before
// the step runs. The context is the module's static table, which outlives the call.
void postStep(platform::WindowSystem* relay, void (*run)(void*, std::int64_t), std::int32_t id) {
    platform::PostedTask task;
    task.run = run;
    task.context = &CFileDialog::state();
    task.value = id;
    relay->post(task);
}

// The loop has no caller to hand an error to, so it is printed and destroyed here.
void postedOpen(void* context, std::int64_t id) {
    CError::printAndDestroy(CFileDialog::handleEvent(*static_cast<CFileDialogState*>(context),
                                                     static_cast<std::int32_t>(id)));
}

void postedClose(void* context, std::int64_t id) {
    CFileDialog::closeRequest(*static_cast<CFileDialogState*>(context), static_cast<std::int32_t>(id));
}

// The dialog's answer: the request id rides in the context pointer, so a
// dialog that never answers leaves nothing behind.
void onAnswer(void* context, const platform::FileDialogAnswer& answer) {
    // Reverses the integer-to-pointer cast made when the dialog was started; the pointer is never
    // dereferenced.
    const auto id = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(context));
    CFileDialogState& state = CFileDialog::state();
    const CFileDialogRequest request = CFileDialog::getRequest(state, id);
    if (!answer.accepted && !answer.message.empty()) {
        CConsole::printAboutObject(("File dialog: " + answer.message).c_str(), request.viewName);
    }
    // Stays empty for a cancelled or failed dialog, and is still delivered so that the request
    // gets closed.
    CStringList list;
    if (answer.accepted && !answer.paths.empty()) {
        const CFileDialogSettings& settings = request.settings;
        if (settings.mode == CFileDialogSettings::kOpen && settings.allowMultiple) {
            for (std::size_t i = 0; i < answer.paths.size(); ++i) {
                CString folder = fromUtf8(answer.paths[i]);
                CString name = splitName(folder);
                // The folder is taken from the first path only. "/home/a.txt" and "/home/b.txt"
                // give the list "/home", "a.txt", "b.txt"; "/a.txt" gives "/", "a.txt".
                if (i == 0) {
                    // The folder without its final "/", unless it is the root.
                    if (folder.length() > 1) folder = CString(folder, 0, folder.length() - 1);
                    list.append(folder);
                }
                list.append(name);
            }
        } else {
            list.append(fromUtf8(answer.paths[0]));
        }
    }
    CFileDialog::deliverResult(state, id, list);
}

}  // namespace

// The local static is built on the first call, which C++ makes safe when several threads arrive
// together.
CFileDialogState& CFileDialog::state() {
    static CFileDialogState moduleState;
    return moduleState;
}

// Restores the null relay by which the other steps recognise an unknown id. Filed requests and the
// id counter are left as they are.
void CFileDialog::resetState() {
    CFileDialogState& s = state();
    CMutexGuard guard(&s.mutex);
    s.defaultRequest.relay = nullptr;
}

// Returns a copy made under the lock, since a reference into the table could dangle once another
// step erases the entry.
CFileDialogRequest CFileDialog::getRequest(CFileDialogState& state, std::int32_t id) {
    CMutexGuard guard(&state.mutex);
    const auto* node = state.requests.find(id);
    return node ? node->value : state.defaultRequest;
}

CError* CFileDialog::show(CView* view, const CFileDialogSettings& settings) {
    const CString viewName = view->getFullName();
    CObject* root = view->getRoot();
    auto* relay = root ? static_cast<platform::WindowSystem*>(root->getAttrPointer("WindowSystemPtr")) : nullptr;
    if (!relay) {
        return CError::add(nullptr, QOR_ERR_LOC, viewName,
                           "@qorstr_CFileDialog_show_NoDesktop No desktop to show a file dialog on.");
    }
    // Here the user is shown the message and the caller gets null, as on success; a missing
    // desktop is instead returned as an error.
    const std::string unavailable = relay->fileDialogsUnavailable();
    if (!unavailable.empty()) {
        view->showErrorMessage(CError::add(nullptr, QOR_ERR_LOC, viewName,
                                           "@qorstr_CFileDialog_show_NoProgram No file dialog can be shown: %1",
                                           fromUtf8(unavailable)),
                               CString(), true);
        return nullptr;
    }

    CFileDialogSettings copy = settings;
    if (copy.mode == CFileDialogSettings::kSave) {
        // Each forbidden character becomes a space, so a suggested name "a/b?" turns into "a b ".
        for (const char* forbidden : {"|", "\\", "/", "*", "\"", ">", "<", "?"}) copy.fileName.replaceAll(forbidden, " ");
    }
    if (copy.defaultType.isEmpty() && copy.fileTypes.count() > 0) copy.defaultType = copy.fileTypes.first()->key;
    // A folder item overrides the folder set by the caller, even when nothing usable is remembered
    // and the result is ".".
    if (!copy.folderItemName.isEmpty()) copy.folder = rememberedFolder(copy.folderItemName, viewName);

    CFileDialogState& s = state();
    std::int32_t id = 0;
    {
        // The id is taken and the entry filled under one lock, so no reader sees a half-filled
        // request. The scope ends before the step is posted.
        CMutexGuard guard(&s.mutex);
        id = s.nextId++;
        CFileDialogRequest& request = s.requests.findOrInsert(id)->value;
        request.relay = relay;
        request.settings = copy;
        request.viewName = viewName;
        // The router id and the view's name are kept in place of the view pointer, so answering
        // later doesn't depend on the view still existing.
        request.routerId = view->getEventRouterId();
    }
    postStep(relay, &postedOpen, id);
    return nullptr;
}

CError* CFileDialog::handleEvent(CFileDialogState& state, std::int32_t id) {
    const CFileDialogRequest request = getRequest(state, id);
    // A null relay means the id is no longer filed, so there is nothing to open.
    if (!request.relay) return nullptr;
    const CFileDialogSettings& settings = request.settings;
    platform::FileDialogRequest dialog;
    switch (settings.mode) {
        case CFileDialogSettings::kOpen:
            dialog.kind = settings.allowMultiple ? platform::FileDialogKind::kOpenFiles
                                                 : platform::FileDialogKind::kOpenFile;
            break;
        case CFileDialogSettings::kSave:
            dialog.kind = platform::FileDialogKind::kSaveFile;
            break;
        case CFileDialogSettings::kFolder:
            dialog.kind = platform::FileDialogKind::kChooseFolder;
            break;
        default: {
            // Nothing will ever answer it, so it must not stay filed.
            CMutexGuard guard(&state.mutex);
            state.requests.erase(id);
            return CError::add(nullptr, QOR_ERR_LOC, request.viewName,
                               "@qorstr_CFileDialog_handleEvent_InvalidMode Invalid file dialog mode.");
        }
    }
    // "." is the default, not a folder anyone chose: the dialog picks.
    if (!settings.folder.isEmpty() && settings.folder != ".") dialog.folder = utf8Of(settings.folder);
    dialog.fileName = utf8Of(settings.fileName);
    // Extensions and descriptions are parallel lists: entry i of one belongs to entry i of the
    // other. A folder dialog gets neither.
    if (settings.mode != CFileDialogSettings::kFolder) {
        for (const auto& type : settings.fileTypes) {
            dialog.extensions.push_back(utf8Of(type.key));
            dialog.typeNames.push_back(utf8Of(type.value));
        }
    }
    request.relay->runFileDialog(dialog, &onAnswer, reinterpret_cast<void*>(static_cast<std::intptr_t>(id)));
    return nullptr;
}

void CFileDialog::deliverResult(CFileDialogState& state, std::int32_t id, const CStringList& paths) {
    const CFileDialogRequest request = getRequest(state, id);
    if (!request.relay) return;
    const CFileDialogSettings& settings = request.settings;
    // An empty list or an empty first entry sends no event, but the close below is still posted.
    if (paths.count() > 0 && !paths[0]->isEmpty()) {
        CString path = *paths[0];
        // Starts from the caller's own arguments; the answer's keys overwrite entries of the same
        // name.
        CAttrMap args = settings.eventArgs;
        // A single entry is a full path, still to be split. In folder mode it is kept whole as the
        // path and the name stays empty.
        if (paths.count() == 1) {
            CString name;
            if (settings.mode != CFileDialogSettings::kFolder) name = splitName(path);
            name = withDefaultType(name, settings.defaultType);
            if (settings.allowMultiple) {
                args.findOrInsert("0").setFromString(name);
                args.setInt("count", 1);
            } else {
                args.findOrInsert("filename").setFromString(name);
            }
        } else {
            // A file at the top has the folder "/" already.
            if (path != "/") path += "/";
            // Counts stored names apart from the list position, so skipped empties leave no gap:
            // "/home", "a", "", "b" gives "0" = a, "1" = b and a count of 2, before any default
            // type is added.
            std::int32_t stored = 0;
            for (std::int32_t i = 1; i < paths.count(); ++i) {
                if (paths[i]->isEmpty()) continue;
                args.findOrInsert(CString::fromInt(stored++)).setFromString(withDefaultType(*paths[i], settings.defaultType));
            }
            args.setInt("count", stored);
        }
        args.findOrInsert("path").setFromString(path);
        if (!settings.folderItemName.isEmpty()) rememberFolder(settings.folderItemName, path, request.viewName);
        // A failed send is printed and does not return early, so the request is still removed.
        if (CError* error = CNotifyServer::sendById(request.routerId, request.viewName, settings.eventName, args)) {
            CError::printAndDestroy(CError::add(error, QOR_ERR_LOC, request.viewName));
        }
    }
    postStep(request.relay, &postedClose, id);
}

// Erases under the lock; later lookups of this id get the default request.
void CFileDialog::closeRequest(CFileDialogState& state, std::int32_t id) {
    CMutexGuard guard(&state.mutex);
    state.requests.erase(id);
}

}  // namespace qor
