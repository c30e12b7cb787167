// Report lines of the installation check and GBK text for the terminal.
#include "tools/zevra-host/CheckReport.h"

#include <iconv.h>
#include <langinfo.h>

#include <cstring>

namespace {

const char* StatusWord(CheckStatus status) {
    switch (status) {
        case CheckStatus::Ok: return "OK";
        case CheckStatus::Warn: return "WARN";
        case CheckStatus::Fail: return "FAIL";
    }
    return "?";
}

bool TerminalIsGb() {
    const char* codeset = ::nl_langinfo(CODESET);
    return codeset != nullptr && (std::strncmp(codeset, "GB", 2) == 0 || std::strncmp(codeset, "gb", 2) == 0);
}

std::string HexByte(unsigned char c) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02X", c);
    return text;
}

// RAII for an iconv descriptor.
class CConverter {
public:
    CConverter(const char* to, const char* from) : m_cd(::iconv_open(to, from)) {}
    ~CConverter() {
        if (ok()) ::iconv_close(m_cd);
    }
    CConverter(const CConverter&) = delete;
    CConverter& operator=(const CConverter&) = delete;
    bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return m_cd; }

private:
    iconv_t m_cd;
};

}  // namespace

void CCheckReport::Add(CheckStatus status, const std::string& subject, const std::string& cause,
                       const std::string& file) {
    if (status == CheckStatus::Ok) ++m_ok;
    if (status == CheckStatus::Warn) ++m_warn;
    if (status == CheckStatus::Fail) ++m_fail;
    std::string line = subject + ": " + cause;
    if (!file.empty()) line += " (" + file + ")";
    // a report line is one line, whatever the database's error text holds
    std::string flat;
    for (char c : line) {
        if (c == '\n' || c == '\r' || c == '\t') {
            if (!flat.empty() && flat.back() != ' ') flat += ' ';
        } else {
            flat += c;
        }
    }
    line = flat;
    std::fprintf(m_out, "%-4s  %s\n", StatusWord(status), line.c_str());
}

int CCheckReport::Finish() {
    std::fprintf(m_out, "summary: %d OK, %d WARN, %d FAIL: %s\n", m_ok, m_warn, m_fail,
                 m_fail == 0 ? "the installation root can be used" : "the installation root has faults");
    std::fflush(m_out);
    return m_fail == 0 ? 0 : 1;
}

std::string TerminalText(const std::string& gbk) {
    if (TerminalIsGb()) return gbk;
    CConverter converter("UTF-8", "GBK");
    if (!converter.ok()) return gbk;
    std::string out;
    size_t at = 0;
    while (at < gbk.size()) {
        unsigned char c = static_cast<unsigned char>(gbk[at]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++at;
            continue;
        }
        // one GBK character of two bytes at a time, so a bad byte costs only itself
        char in[2] = {gbk[at], at + 1 < gbk.size() ? gbk[at + 1] : '\0'};
        char utf8[8];
        char* inPtr = in;
        size_t inLeft = at + 1 < gbk.size() ? 2 : 1;
        char* outPtr = utf8;
        size_t outLeft = sizeof utf8;
        ::iconv(converter.get(), nullptr, nullptr, nullptr, nullptr);
        if (::iconv(converter.get(), &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) {
            out += HexByte(c);
            ++at;
            continue;
        }
        out.append(utf8, static_cast<size_t>(outPtr - utf8));
        at += 2;
    }
    return out;
}
