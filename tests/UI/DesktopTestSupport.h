#pragma once
// A test desktop whose links go to the real desktop helper, which the tests
// replace with a stub program on PATH.
#include <string>

#include "Platform/DesktopLauncher.h"
#include "Platform/Headless/HeadlessWindowSystem.h"

namespace qor::test {

class CDesktopWindowSystem : public platform::HeadlessWindowSystem {
protected:
    bool launchUrl(const std::string& url) override {
        std::string error;
        return platform::openUrlOnDesktop(url, error);
    }
};

}  // namespace qor::test
