#pragma once
// The table of resources linked into the program image: one entry per
// resource, ended by an entry with a null blob. A blob is a u32
// little-endian byte count followed by that many bytes. Generated at build
// time from the files under plugin/ and registered by name at start-up.

namespace qor {

struct CResourceTableEntry {
    const unsigned char* blob;
    const char* name;
};

}  // namespace qor
