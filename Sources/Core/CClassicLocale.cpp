/*
 * Swaps the calling thread's locale through uselocale, whose return value the destructor puts
 * back; without a C locale nothing changes.
 */
#include "Core/CClassicLocale.h"

namespace qor {

locale_t CClassicLocale::get() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return locale;
}

CClassicLocale::CClassicLocale() {
    if (const locale_t c = get()) mPrevious = uselocale(c);
}

CClassicLocale::~CClassicLocale() {
    if (mPrevious) uselocale(mPrevious);
}

}  // namespace qor
