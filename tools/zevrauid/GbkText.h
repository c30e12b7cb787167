// Text between the module's GBK fields and the browser's UTF-8; the demo
// model builder converts its texts with GbkFromUtf8 too.
#pragma once

#include <cstddef>
#include <string>

namespace zevrauid {

// The text of a fixed-size GBK field (up to its terminator or its size) as
// UTF-8; a byte that is not GBK (a character cut by the database, say)
// becomes U+FFFD, so the result is always valid UTF-8.
std::string Utf8FromGbkField(const char* field, size_t size);

template <size_t N>
std::string Utf8FromGbkField(const char (&field)[N]) {
    return Utf8FromGbkField(field, N);
}

// The GBK bytes of a UTF-8 text in *gbk. Returns "" on success; otherwise
// what was wrong (not UTF-8, or a character GBK cannot hold).
std::string GbkFromUtf8(const std::string& utf8, std::string* gbk);

// Converts UTF-8 input to GBK and stores it in a field of fieldSize bytes
// with its terminator. Returns "" on success; otherwise what was wrong (not
// UTF-8, a character GBK cannot hold, a NUL, or longer than fieldSize - 1
// bytes in GBK) and leaves the field unchanged: a text is never cut.
std::string GbkFieldFromUtf8(const std::string& utf8, char* field, size_t fieldSize);

}  // namespace zevrauid
