// qordoc <source.xml> <stored document>: compiles a document for embedding.
#include <cstdio>
#include <fstream>

#include "DocumentCompiler.h"

int main(int argc, char** argv) {
    // A wrong call exits with 2, a failed compile or write with 1.
    if (argc != 3) {
        std::fprintf(stderr, "usage: qordoc <source.xml> <output>\n");
        return 2;
    }
    const qor::tools::DocumentResult r = qor::tools::compileDocumentFile(argv[1]);
    if (!r.ok) {
        std::fprintf(stderr, "%s\n", r.error.c_str());
        return 1;
    }
    // Opened only after a successful compile, so an error in the source leaves an earlier output
    // untouched.
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(r.bytes.data()), static_cast<std::streamsize>(r.bytes.size()));
    // Also catches a failed open, because writing to an unopened stream leaves it failed.
    if (!out) {
        std::fprintf(stderr, "%s:0: cannot write the output\n", argv[2]);
        return 1;
    }
    return 0;
}
