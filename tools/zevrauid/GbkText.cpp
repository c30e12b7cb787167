// iconv conversions, one converter per call: the panel converts a few short
// texts per request, and a converter kept across threads would need a lock.
#include "tools/zevrauid/GbkText.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace zevrauid {

namespace {

const char kReplacement[] = "\xEF\xBF\xBD";

class CIconv {
public:
    CIconv(const char* to, const char* from) : m_cd(::iconv_open(to, from)) {}
    ~CIconv() {
        if (ok()) ::iconv_close(m_cd);
    }
    CIconv(const CIconv&) = delete;
    CIconv& operator=(const CIconv&) = delete;

    bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    // Converts as much of [*in, *in + *inLeft) as it can into out; the iconv result.
    size_t Convert(char** in, size_t* inLeft, std::string& out) {
        char buffer[256];
        char* to = buffer;
        size_t toLeft = sizeof buffer;
        size_t done = ::iconv(m_cd, in, inLeft, &to, &toLeft);
        int saved = errno;
        out.append(buffer, sizeof buffer - toLeft);
        errno = saved;
        return done;
    }

private:
    iconv_t m_cd;
};

}  // namespace

std::string Utf8FromGbkField(const char* field, size_t size) {
    size_t length = 0;
    bool ascii = true;
    while (length < size && field[length] != '\0') ascii = (static_cast<unsigned char>(field[length++]) < 0x80) && ascii;
    // GBK keeps ASCII as it is: codes and device numbers need no converter
    if (ascii) return std::string(field, length);
    std::string out;
    CIconv cd("UTF-8", "GBK");
    if (!cd.ok()) return out;
    char* in = const_cast<char*>(field);
    size_t inLeft = length;
    while (inLeft > 0) {
        if (cd.Convert(&in, &inLeft, out) != static_cast<size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL (a lead byte at the end): one byte is replaced
        out += kReplacement;
        ++in;
        --inLeft;
    }
    return out;
}

std::string GbkFromUtf8(const std::string& utf8, std::string* gbk) {
    gbk->clear();
    CIconv cd("GBK", "UTF-8");
    if (!cd.ok()) return "no GBK converter on this system";
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    while (inLeft > 0) {
        if (cd.Convert(&in, &inLeft, *gbk) != static_cast<size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        if (errno == EILSEQ) {
            // iconv stops at the character it cannot convert; tell which
            size_t bad = 1;
            while (bad < inLeft && (static_cast<unsigned char>(in[bad]) & 0xC0) == 0x80) ++bad;
            std::string character(in, bad);
            return "the character \"" + character + "\" cannot be written in GBK";
        }
        return "is not valid UTF-8";
    }
    return "";
}

std::string GbkFieldFromUtf8(const std::string& utf8, char* field, size_t fieldSize) {
    if (utf8.find('\0') != std::string::npos) return "contains a NUL character";
    std::string gbk;
    std::string problem = GbkFromUtf8(utf8, &gbk);
    if (!problem.empty()) return problem;
    if (gbk.size() + 1 > fieldSize)
        return "is " + std::to_string(gbk.size()) + " bytes in GBK, at most " + std::to_string(fieldSize - 1) +
               " fit (a Chinese character takes 2)";
    std::memset(field, 0, fieldSize);
    std::memcpy(field, gbk.data(), gbk.size());
    return "";
}

}  // namespace zevrauid
