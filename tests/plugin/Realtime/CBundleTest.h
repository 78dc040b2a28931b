#pragma once
// A test suite over the product bundle, loaded once for the suite as hosts
// load it (dlopen); each test fails at once when it did not load.
#include <string>

#include <gtest/gtest.h>

#include "CVST3Module.h"

namespace qorhost {

class CBundleTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        sModule = new CVST3Module;
        sLoadError.clear();
        std::string error;
        if (!sModule->load(QOR_PRODUCT_BUNDLE, error)) sLoadError = error.empty() ? "load failed" : error;
    }
    static void TearDownTestSuite() {
        std::string error;
        sModule->unload(error);
        delete sModule;
        sModule = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(sLoadError.empty()) << sLoadError; }

    static inline CVST3Module* sModule = nullptr;
    static inline std::string sLoadError;
};

}  // namespace qorhost
