/*
 * Parses one link definition: init checks that both ends are given, splits each into a name and a
 * port number, then reads the state and the bypass ids. The first bad end or state stops init with
 * an error naming the definition, while bad bypass ids are skipped. The ends are kept as names;
 * nothing here looks up the processes they refer to.
 */
#include "Audio/CAudioProcessLinkDef.h"

#include "Core/CError.h"
#include "Core/CStringList.h"

namespace qor {

namespace {

// "name" or "name/port", split at the first "/"; a port that does not parse
// reads as −1.
void splitEnd(const CString& text, CString& name, std::int32_t& port) {
    // For example "eq/2" gives the name "eq" and port 2, plain "eq" gives port 0, and "/1" gives
    // an empty name, which init rejects.
    const std::int32_t slash = text.find("/");
    if (slash < 0) {
        name = text;
        port = 0;
        return;
    }
    name = CString(text, 0, slash);
    port = CString(text, slash + 1, -1).toInt(-1);
}

}  // namespace

CObject* CAudioProcessLinkDef::create() { return new CAudioProcessLinkDef; }

// init stores no id below 0, so a negative id never matches.
bool CAudioProcessLinkDef::hasBypassStateId(std::int32_t id) const {
    for (std::int32_t i = 0; i < mBypassStateIds.count; ++i) {
        if (mBypassStateIds[i] == id) return true;
    }
    return false;
}

CError* CAudioProcessLinkDef::init() {
    if (CError* error = CObject::init()) return CError::add(error, QOR_ERR_LOC, getFullName());

    const CString src = getAttrString("src");
    if (src.isEmpty()) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CAudioProcessLinkDef_init_NoSrc No 'src' attribute defined.");
    }
    const CString dst = getAttrString("dst");
    if (dst.isEmpty()) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CAudioProcessLinkDef_init_NoDst No 'dst' attribute defined.");
    }

    splitEnd(src, mSrcName, mSrcPort);
    // The port is tested before the name, so an end that is wrong in both reports the port. The
    // message shows the whole attribute value, not the piece that failed.
    if (mSrcPort < 0) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CAudioProcessLinkDef_init_SrcPortError Invalid port in the 'src' attribute value "
                           "'%1' specified.",
                           src);
    }
    if (mSrcName.isEmpty()) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CAudioProcessLinkDef_init_SrcNameError Invalid process in the 'src' attribute "
                           "value '%1' specified.",
                           src);
    }
    splitEnd(dst, mDstName, mDstPort);
    if (mDstPort < 0) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CAudioProcessLinkDef_init_DstPortError Invalid port in the 'dst' attribute value "
                           "'%1' specified.",
                           dst);
    }
    if (mDstName.isEmpty()) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CAudioProcessLinkDef_init_DstNameError Invalid process in the 'dst' attribute "
                           "value '%1' specified.",
                           dst);
    }

    const CString stateText = getAttrString("state-id");
    // Text that is no number reads as kAnyState, so the check below rejects only parsed numbers
    // under -1, such as -2.
    mStateId = stateText.toInt(kAnyState);
    if (mStateId < kAnyState) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CAudioProcessLinkDef_init_StateError Invalid state identifier '%1' specified.",
                           stateText);
    }

    // Clearing first keeps a repeated init from adding to old ids. A piece that is not a number of
    // 0 or more is dropped without an error: "3 x -1 7" keeps 3 and 7.
    mBypassStateIds.clear();
    CStringList pieces;
    getAttrString("bypass-state-id").split(pieces, ' ', true, true);
    for (const CString* piece : pieces) {
        bool ok = false;
        const std::int32_t id = piece->toInt(-1, &ok);
        if (ok && id >= 0) mBypassStateIds.append(id);
    }
    return nullptr;
}

}  // namespace qor
