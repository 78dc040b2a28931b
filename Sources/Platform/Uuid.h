#pragma once
// Random (version 4) UUIDs from the kernel's entropy source, and their
// 8-4-4-4-12 text form. Any thread.
#include <cstdint>

namespace qor::platform {

// Fills 16 bytes with a version 4, RFC 4122 variant UUID; false when the
// system has no randomness to give (the bytes are then zero).
bool randomUuid(std::uint8_t bytes[16]);

// 36 lower-case characters and a terminating 0.
void formatUuid(const std::uint8_t bytes[16], char text[37]);

}  // namespace qor::platform
