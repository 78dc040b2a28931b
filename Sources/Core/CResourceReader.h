#pragma once
// Input stream over a resource embedded in the program, found by its exact
// registered name and read in place, or else over the file of that name.
// A local object of one thread. The process-wide resource map is filled at
// start-up, before other threads run, and only read afterwards.
#include <cstdint>

#include "Core/CPosStream.h"

namespace qor {

class CError;
class CString;

class CResourceReader : public CPosInputStream {
public:
    // Registered bytes: they stay where they are for the life of the program.
    struct CResource {
        const unsigned char* data = nullptr;
        std::int32_t size = 0;
    };

    CResourceReader() = default;
    ~CResourceReader() override;

    // Opens the resource registered under exactly `name`, else the file of
    // that name (read only). May be called again; the previous stream is
    // dropped first.
    [[nodiscard]] CError* open(const CString& name);

    // Non-null for a registered resource (its bytes from the current
    // position on), null for a file.
    const unsigned char* getUnreadData() override;
    [[nodiscard]] CError* skip(std::int32_t count) override;
    [[nodiscard]] CError* read(void* data, std::int32_t count) override;
    [[nodiscard]] CError* read(void* data, std::int32_t* count) override;
    [[nodiscard]] CError* getPosition(std::int64_t& position) override;
    [[nodiscard]] CError* setPosition(std::int64_t position) override;
    [[nodiscard]] CError* getSize(std::int64_t& size) override;

    // Process-wide resource map (start-up and unload only).
    static void initResources();
    static void releaseResources();
    // Maps `name` to the bytes; a name registered again takes the new bytes.
    static void registerResource(const CString& name, const void* data, std::int32_t size);
    // A blob of the embedded table: u32 little-endian byte count, then the
    // bytes. A count that does not fit 31 bits is refused (false).
    static bool registerResourceBlob(const char* name, const void* blob);
    static bool findResource(const CString& name, CResource& resource);
    static std::int32_t resourceCount();

private:
    [[nodiscard]] CError* notOpen() const;
    void dropInner();

    CPosInputStream* mInner = nullptr;
};

}  // namespace qor
