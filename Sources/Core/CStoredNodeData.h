#pragma once
// The stored content of a run-time template object: the base tag whose
// creator makes the template's instances, the stored node stream they are
// built from and a reference to the document's string table. Owned by the
// template object; read by the thread that owns its tree.
#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Core/CString.h"

namespace qor {

class CStoredStringTable;

class CStoredNodeData : public CCheckedObject {
public:
    static constexpr std::uint32_t kInlineBytes = 64;

    CStoredNodeData() = default;
    CStoredNodeData(const CStoredNodeData&) = delete;
    CStoredNodeData& operator=(const CStoredNodeData&) = delete;
    // Frees the payload copy and drops the table reference.
    ~CStoredNodeData();

    const CString& getBaseTag() const { return baseTag; }
    void setBaseTag(const CString& tag) { baseTag = tag; }

    // Points at `length` bytes that stay valid (inPlace), or keeps a copy:
    // in the inline buffer up to 64 bytes, else in a pool block.
    void setPayload(const unsigned char* bytes, std::uint32_t length, bool inPlace);
    const unsigned char* getPayload() const { return payload; }
    std::uint32_t getPayloadLength() const { return payloadLength; }
    bool isInPlace() const { return inPlace != 0; }
    bool isPayloadInline() const { return payload == inlineBuffer; }

    // Takes a new reference to `table` (may be null) and drops the old one.
    void setStringTable(CStoredStringTable* table);
    CStoredStringTable* getStringTable() const { return stringTable; }

    std::uint32_t payloadLength = 0;
    const unsigned char* payload = nullptr;
    unsigned char inlineBuffer[kInlineBytes] = {};
    std::uint8_t inPlace = 0;
    const unsigned char* readPos = nullptr;  // where readers of the payload start
    CString baseTag;
    CStoredStringTable* stringTable = nullptr;

private:
    void freeCopy();
};

}  // namespace qor
