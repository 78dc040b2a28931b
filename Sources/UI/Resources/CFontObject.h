#pragma once
// Tree object "font": a font family of up to five styles, each a bitmap
// font loaded from a style child's "file". Lives on the UI thread with its
// tree; the fonts are decoded on the first getStyle (a host that never opens
// an editor never pays for them), from whichever thread asks first, and
// text drawing then reads them through plain pointers.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "Core/CObject.h"
#include "Core/CPoolArray.h"
#include "Core/CString.h"

namespace qor {

class CFont;

class CFontObject : public CObject {
public:
    enum Style : std::int32_t { kBold = 0, kBoldItalic = 1, kItalic = 2, kRegular = 3, kSuperscript = 4, kStyleCount = 5 };

    CFontObject() = default;
    ~CFontObject() override;

    static CObject* create();

    // Takes every child marked "is-font-style" for the style its name
    // selects; an unknown name or a file that does not open stops the walk
    // with an error.
    [[nodiscard]] CError* initChilds() override;

    // Null for a style no child gave or whose font failed to decode (reported
    // then). Any thread; the first callers wait for one decode of them all.
    CFont* getStyle(std::int32_t style) const;

    CPoolList<CFont*> fontStyles;

private:
    void decodePending() const;

    CString mPendingFiles[kStyleCount];       // written under mDecodeLock
    mutable std::atomic<bool> mPending{false};  // initChilds sets, the first decode clears
    mutable std::mutex mDecodeLock;
};

}  // namespace qor
