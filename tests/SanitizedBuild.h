#pragma once

// QOR_TEST_SANITIZED: 1 when AddressSanitizer or ThreadSanitizer instruments
// this build. Their runtime owns malloc, and their checked memory accesses
// make the heaviest numeric tests several times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QOR_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QOR_TEST_SANITIZED 1
#endif
#endif
#ifndef QOR_TEST_SANITIZED
#define QOR_TEST_SANITIZED 0
#endif
