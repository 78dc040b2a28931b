#pragma once
// The C locale's number rules on the calling thread while an object lives:
// printf-style text made inside its scope has '.' as the decimal point and
// no grouping, whatever locale the host set for the process or the thread.
// Made on the stack around the formatting; any thread. Only the first use in
// the process allocates (the locale object itself).
#include <locale.h>

namespace qor {

class CClassicLocale {
public:
    CClassicLocale();
    ~CClassicLocale();
    CClassicLocale(const CClassicLocale&) = delete;
    CClassicLocale& operator=(const CClassicLocale&) = delete;

    // The C locale object, made once and kept for the process; null when
    // the system cannot make it.
    static locale_t get();

private:
    locale_t mPrevious = nullptr;  // the thread's locale before; null: left alone
};

}  // namespace qor
