/*
 * Makes random UUIDs and writes them as text. The bytes come from the getrandom call, or from the
 * urandom device if that call fails, and then have their version and variant bits set. Formatting
 * is separate and accepts any 16 bytes.
 */
#include "Platform/Uuid.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace qor::platform {

namespace {

bool fillFromGetrandom(std::uint8_t* bytes, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        // May deliver fewer bytes than asked or be interrupted by a signal, so the loop continues
        // from what is done.
        const ssize_t got = ::getrandom(bytes + done, n - done, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

bool fillFromDevice(std::uint8_t* bytes, std::size_t n) {
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = ::read(fd, bytes + done, n - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    return done == n;
}

}  // namespace

bool randomUuid(std::uint8_t bytes[16]) {
    // The device starts again from the first byte, overwriting whatever a failed first attempt
    // left.
    if (!fillFromGetrandom(bytes, 16) && !fillFromDevice(bytes, 16)) {
        std::memset(bytes, 0, 16);
        return false;
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // variant 10xx
    return true;
}

void formatUuid(const std::uint8_t bytes[16], char text[37]) {
    static const char kDigits[] = "0123456789abcdef";
    char* p = text;
    for (int i = 0; i < 16; ++i) {
        // Dashes fall before these bytes; 32 digits, 4 dashes and the final zero fill the 37
        // characters.
        if (i == 4 || i == 6 || i == 8 || i == 10) *p++ = '-';
        *p++ = kDigits[bytes[i] >> 4];
        *p++ = kDigits[bytes[i] & 15];
    }
    *p = 0;
}

}  // namespace qor::platform
