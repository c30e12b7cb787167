// Well-formedness of GBK and UTF-8 byte sequences.
#include "plugin_sys/in_zevra/TextEncoding.h"

#include <cstddef>

namespace {

bool IsContinuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

}  // namespace

// Walks the bytes as single ASCII bytes or lead and trail pairs, so a lead byte at the very end
// fails; empty input passes.
bool IsWellFormedGbk(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) continue;
        if (c == 0x80 || c == 0xFF || i + 1 >= bytes.size()) return false;
        // The increment consumes the trail byte here, so a trail such as 0x41 or 0x81 is never
        // taken for a character of its own.
        unsigned char trail = static_cast<unsigned char>(bytes[++i]);
        if (trail < 0x40 || trail == 0x7F || trail == 0xFF) return false;
    }
    return true;
}

bool IsWellFormedUtf8(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) continue;
        size_t more = 0;
        unsigned char low = 0x80, high = 0xBF;  // range of the second byte
        // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII; they
        // and stray continuation bytes end in the final else.
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            if (c == 0xE0) low = 0xA0;   // no overlong three-byte form
            if (c == 0xED) high = 0x9F;  // no surrogate
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            // A smaller second byte would encode a value below U+10000, which fits in three bytes.
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;  // nothing above U+10FFFF
        } else {
            return false;
        }
        // Guards the reads below: with 3 bytes, i = 1 and more = 2, index 3 is past the end.
        if (i + more >= bytes.size()) return false;
        unsigned char second = static_cast<unsigned char>(bytes[i + 1]);
        if (second < low || second > high) return false;
        for (size_t k = 2; k <= more; ++k)
            if (!IsContinuation(static_cast<unsigned char>(bytes[i + k]))) return false;
        i += more;
    }
    return true;
}

// Empty input counts as Ascii. E4 B8 AD gives Utf8, since GBK pairs E4 B8 and leaves AD without a
// trail; C2 A9 passes both checks and gives Utf8OrGbk.
TextEncoding SniffTextEncoding(const std::string& bytes) {
    bool ascii = true;
    for (char c : bytes) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) return TextEncoding::Ascii;
    bool gbk = IsWellFormedGbk(bytes);
    bool utf8 = IsWellFormedUtf8(bytes);
    if (utf8) return gbk ? TextEncoding::Utf8OrGbk : TextEncoding::Utf8;
    return gbk ? TextEncoding::Gbk : TextEncoding::Other;
}
