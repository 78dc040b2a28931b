#pragma once
// The application-data stores over a private preferences folder for one
// scope; stores that existed before are made again afterwards.
#include <cstdlib>
#include <memory>
#include <string>

#include "Core/Application.h"
#include "Core/CSystem.h"
#include "Core/ServicesTestSupport.h"

namespace qor::test {

class CScopedAppData {
public:
    CScopedAppData() {
        if (const char* old = std::getenv("QOR_PREFERENCES_DIR")) oldPrefs = std::make_unique<std::string>(old);
        ::setenv("QOR_PREFERENCES_DIR", scratch.path().c_str(), 1);
        oldModuleFolder = CSystem::getModuleFolder();
        CSystem::setModuleFolder(CString());
        hadStores = getAppDataLocal() != nullptr;
        initAppDataStores("Quorbel", "Audio Plug-Ins", "Corvel Didoravovo");
    }
    ~CScopedAppData() {
        releaseAppDataStores();
        if (hadStores) initAppDataStores("Quorbel", "Audio Plug-Ins", "Corvel Didoravovo");
        CSystem::setModuleFolder(oldModuleFolder);
        if (oldPrefs) {
            ::setenv("QOR_PREFERENCES_DIR", oldPrefs->c_str(), 1);
        } else {
            ::unsetenv("QOR_PREFERENCES_DIR");
        }
    }

private:
    qor::testing::ScratchFolder scratch{"app-data"};
    std::unique_ptr<std::string> oldPrefs;
    CString oldModuleFolder;
    bool hadStores = false;
};

}  // namespace qor::test
