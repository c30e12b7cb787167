// The one bounded copy for fixed-size text fields: at most size - 1 bytes,
// always NUL-terminated, never past the destination.
#pragma once

#include <cstddef>

// Copies src (null reads as "") into dst[dstSize]; returns the bytes copied.
size_t CopyTextN(char* dst, size_t dstSize, const char* src);

template <size_t N>
inline size_t CopyText(char (&dst)[N], const char* src) {
    return CopyTextN(dst, N, src);
}
