// The installation check's report: one line per check, "OK", "WARN" or
// "FAIL" with the subject, the cause and the file it concerns, then a
// summary; the exit code is 1 when anything failed.
#pragma once

#include <cstdio>
#include <string>

enum class CheckStatus { Ok, Warn, Fail };

class CCheckReport {
public:
    explicit CCheckReport(std::FILE* out) : m_out(out) {}

    // file is "" when the line concerns no single file.
    void Add(CheckStatus status, const std::string& subject, const std::string& cause, const std::string& file = "");
    void Ok(const std::string& subject, const std::string& cause, const std::string& file = "") {
        Add(CheckStatus::Ok, subject, cause, file);
    }
    void Warn(const std::string& subject, const std::string& cause, const std::string& file = "") {
        Add(CheckStatus::Warn, subject, cause, file);
    }
    void Fail(const std::string& subject, const std::string& cause, const std::string& file = "") {
        Add(CheckStatus::Fail, subject, cause, file);
    }
    // Prints the summary; 0 when nothing failed, else 1.
    int Finish();
    int failures() const { return m_fail; }

private:
    std::FILE* m_out;
    int m_ok = 0;
    int m_warn = 0;
    int m_fail = 0;
};

// GBK text (settings values, model texts) for the terminal: converted to
// UTF-8 unless the terminal's own encoding is a GB one; a byte that is no
// GBK becomes U+FFFD.
std::string TerminalText(const std::string& gbk);
