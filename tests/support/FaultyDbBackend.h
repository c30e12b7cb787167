// A database backend for fault-injection tests: forwards every statement to
// the process's real backend, but fails the chosen ones (the Nth, every one
// from the Nth on, or every one containing a text). Installed for its life.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/QxDbOption.h"

namespace zevra_test {

class FaultyDbBackend : public IDbBackend {
public:
    // Installs itself in front of the real backend; fails nothing yet.
    FaultyDbBackend();
    // Restores the backend that was in front before.
    ~FaultyDbBackend() override;
    FaultyDbBackend(const FaultyDbBackend&) = delete;
    FaultyDbBackend& operator=(const FaultyDbBackend&) = delete;

    // Each choice restarts the statement count at 1.
    void FailNth(int n);           // only statement n fails
    void FailFromNth(int n);       // statements n, n + 1, ... fail
    void FailMatching(const std::string& text);  // every statement containing text fails
    void FailNothing();
    // Failing statements are refused as a model that cannot be written
    // refuses them (read-only), or as any other fault (the default).
    void FailAsReadOnly(bool readOnly);

    // Statements seen since the last choice (translated text), and how many failed.
    int StatementCount() const;
    int FailureCount() const;
    std::vector<std::string> Statements() const;

    bool Query(const std::string& sql, DbRows* rows, std::string* error) override;
    int Execute(const std::string& sql, std::string* error) override;
    int Insert(const std::string& sql, const std::string& keyColumn, int64_t* key, std::string* error) override;
    // Transactions are forwarded and not counted as statements.
    int BeginTransaction(const std::string& lockTable, std::string* error) override;
    int EndTransaction(bool commit, std::string* error) override;

    static constexpr const char* kErrorText = "injected fault";

private:
    enum class Mode { Nothing, Nth, FromNth, Matching };
    // Counts the statement; true when it is to fail (then *error is set).
    bool ShouldFail(const std::string& sql, std::string* error);
    void Choose(Mode mode, int n, const std::string& text);

    mutable std::mutex m_mutex;
    Mode m_mode = Mode::Nothing;
    int m_n = 0;
    std::string m_text;
    std::vector<std::string> m_seen;
    int m_failures = 0;
    bool m_readOnly = false;
};

}  // namespace zevra_test
