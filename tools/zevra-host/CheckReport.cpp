// Report lines of the installation check and GBK text for the terminal.
#include "tools/zevra-host/CheckReport.h"

#include <langinfo.h>

#include <cstring>

#include "tools/zevrauid/GbkText.h"

namespace {

const char* StatusWord(CheckStatus status) {
    switch (status) {
        case CheckStatus::Ok: return "OK";
        case CheckStatus::Warn: return "WARN";
        case CheckStatus::Fail: return "FAIL";
    }
    // Reached only by a value outside the three enumerators.
    return "?";
}

// The codeset is that of the current C locale, so the answer depends on setlocale having been
// called before. The prefix covers GBK, GB2312 and GB18030.
bool TerminalIsGb() {
    const char* codeset = ::nl_langinfo(CODESET);
    return codeset != nullptr && (std::strncmp(codeset, "GB", 2) == 0 || std::strncmp(codeset, "gb", 2) == 0);
}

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
    // A run of line breaks and tabs shrinks to one space, and none is put at the start or after a
    // space: "a\r\n\tb" becomes "a b".
    for (char c : line) {
        if (c == '\n' || c == '\r' || c == '\t') {
            if (!flat.empty() && flat.back() != ' ') flat += ' ';
        } else {
            flat += c;
        }
    }
    line = flat;
    // The text goes in as an argument, never as the format, so a percent sign in a database error
    // is printed as it is.
    std::fprintf(m_out, "%-4s  %s\n", StatusWord(status), line.c_str());
}

// Warnings appear in the summary but leave the exit code at 0.
int CCheckReport::Finish() {
    std::fprintf(m_out, "summary: %d OK, %d WARN, %d FAIL: %s\n", m_ok, m_warn, m_fail,
                 m_fail == 0 ? "the installation root can be used" : "the installation root has faults");
    std::fflush(m_out);
    return m_fail == 0 ? 0 : 1;
}

std::string TerminalText(const std::string& gbk) {
    if (TerminalIsGb()) return gbk;
    return zevrauid::Utf8FromGbkField(gbk.data(), gbk.size());
}
