// UTF-8 to GBK through iconv(3).
#include "tools/mkdemo/GbkText.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace {
// One descriptor is opened in the constructor, reused by each Convert call and closed in the
// destructor. iconv_open reports failure with this value, not with null, so m_ok decides whether
// the descriptor may be used or closed.
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);
}

CGbkConverter::CGbkConverter() {
    iconv_t cd = iconv_open("GBK", "UTF-8");
    m_ok = cd != kNoConverter;
    m_cd = m_ok ? cd : nullptr;
}

CGbkConverter::~CGbkConverter() {
    if (m_ok) iconv_close(static_cast<iconv_t>(m_cd));
}

bool CGbkConverter::Convert(const std::string& utf8, std::string* gbk) {
    if (!m_ok || gbk == nullptr) return false;
    iconv_t cd = static_cast<iconv_t>(m_cd);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // fresh shift state
    std::vector<char> in(utf8.begin(), utf8.end());
    // GBK never needs more bytes than UTF-8 for the same text
    std::vector<char> out(utf8.size() + 4);
    char* inPtr = in.data();
    size_t inLeft = in.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    // A failure returns before the assign below, so *gbk keeps its old content.
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) return false;
    // Null input flushes what the converter still holds back.
    if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1)) return false;
    gbk->assign(out.data(), static_cast<size_t>(outPtr - out.data()));
    return true;
}
