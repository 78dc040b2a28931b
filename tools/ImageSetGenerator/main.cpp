// qorimagegen <set> <output.is>: draws one of the editor's image sets and
// writes it (a temporary file renamed over the output when complete).
// qorimagegen --list: the set names, one a line.
#include <cairo.h>

#include <cstdio>
#include <cstring>
#include <exception>

#include "Core/CError.h"
#include "Core/CString.h"
#include "Other/CImageSet.h"
#include "Sets.h"

int main(int argc, char** argv) {
    using namespace qor::imagegen;
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const SetDescription& set : allSets()) std::printf("%s\n", set.name);
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: qorimagegen <set> <output.is> | --list\n");
        return 2;
    }
    for (const SetDescription& description : allSets()) {
        if (std::strcmp(description.name, argv[1]) != 0) continue;
        try {
            qor::CImageSet set;
            description.build(set);
            qor::CError* error = set.saveToFile(argv[2]);
            // Leak checkers see cairo's caches otherwise.
            cairo_debug_reset_static_data();
            if (error) {
                std::fprintf(stderr, "qorimagegen: %s: cannot write %s\n", argv[1], argv[2]);
                qor::CError::printAndDestroy(error);
                return 1;
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "qorimagegen: %s: %s\n", argv[1], e.what());
            return 1;
        }
        return 0;
    }
    std::fprintf(stderr, "qorimagegen: no image set named %s\n", argv[1]);
    return 1;
}
