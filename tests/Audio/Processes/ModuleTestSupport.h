#pragma once
// Helpers of the processing-module tests: the module tags registered as the
// plug-in registers them, one-process documents whose keys are global
// parameters "k0", "k1", ..., element writes, and the allocation check of a
// running process.
#include <cstdint>
#include <string>
#include <vector>

#include "Audio/CAudioProcessTerminalBase.h"
#include "Audio/TestModulesSupport.h"

namespace qor::test {

// Registers every processing tag once per test program.
void registerModuleTags();

// Key `index` of a module, bound to the global parameter "k<index>" with
// the given default text ("1", "0;1" for groups, "1,2" for elements).
struct CKey {
    std::int32_t index;
    const char* defValues;
};

// <document><tag name="mod" attrs> the keys' parameters and declarations,
// then `children` </tag></document>
std::string moduleDoc(const char* tag, const std::vector<CKey>& keys, const char* attrs = "",
                      const char* children = "");

// Replaces the elements of one group of a registered parameter.
void setElements(CTestGraph& graph, const char* fullName, std::int32_t group, const std::vector<double>& values);

// Runs one block of `n` samples, then counts the allocations of `blocks`
// more (the graph only: the input buffers are the host's).
std::int64_t countAllocations(CTestGraph& graph, std::int32_t n, std::int32_t blocks = 1000);

// A graph around one module process "proc" made from a moduleDoc.
struct CModuleGraph {
    CModuleGraph();
    // Loads and builds; the test fails on an error.
    void build(const std::string& doc);
    // Writes key `key`'s parameter (element 0 of `group`).
    void set(std::int32_t key, double value, std::int32_t group = 0);
    // The module serving channel id `channel` (-1: the first one).
    template <class M>
    M* module(std::int32_t channel = -1) {
        auto* terminal = dynamic_cast<CAudioProcessTerminalBase*>(graph.process);
        if (!terminal) return nullptr;
        for (std::int32_t i = 0; i < terminal->getEntryCount(); ++i) {
            CAudioModule* m = terminal->getEntry(i)->module;
            if (channel < 0 || m->channel == channel) return dynamic_cast<M*>(m);
        }
        return nullptr;
    }

    CTestGraph graph;
};

}  // namespace qor::test
