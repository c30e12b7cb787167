// Bounded text copy used for every fixed-size field of the module.
#include "plugin_sys/in_zevra/TextCopy.h"

#include <cstring>

size_t CopyTextN(char* dst, size_t dstSize, const char* src) {
    if (dst == nullptr || dstSize == 0) return 0;
    if (src == nullptr) src = "";
    size_t n = 0;
    while (n + 1 < dstSize && src[n] != '\0') ++n;
    // memmove: a record copied onto an overlapping field stays sound
    std::memmove(dst, src, n);
    dst[n] = '\0';
    return n;
}
