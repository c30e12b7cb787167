// Test fixture: a temporary QXROOT with its cfg/ files and a small SQLite
// model built from db/schema_sqlite.sql, plus readers for the log and the
// CCTV journal. QXROOT points at it, and TMPDIR at a directory of its own
// (named mutexes included), for the fixture's life.
#pragma once

#include <string>
#include <vector>

namespace zevra_test {

using Rows = std::vector<std::vector<std::string>>;

class TempQxRoot {
public:
    TempQxRoot();
    ~TempQxRoot();
    TempQxRoot(const TempQxRoot&) = delete;
    TempQxRoot& operator=(const TempQxRoot&) = delete;

    const std::string& root() const { return m_root; }
    std::string Path(const std::string& relative) const { return m_root + "/" + relative; }
    void WriteFile(const std::string& relative, const std::string& contents) const;
    std::string ReadFile(const std::string& relative) const;
    bool Exists(const std::string& relative) const;

    // Creates data/qxmodel.db with every model table, and cfg/qxdb.ini.
    void CreateModel() const;
    // Runs statements on the model file directly (fails the test on error).
    void Sql(const std::string& statements) const;
    Rows Query(const std::string& sql) const;

    // cfg/debug.ini with [ZEVRA] DebugFlag=1 and the level (plus extra lines).
    void EnableLog(int debugLevel, const std::string& extra = "") const;
    std::string LogText() const;  // log/ZEVRA/plugin_zevra.log, "" when missing
    std::vector<std::string> LogLines() const;

    // cfg/cctv.ini with a journal at log/cctv.jsonl.
    void EnableJournal() const;
    std::vector<std::string> JournalLines() const;
    // The journal lines without their "ts" and "pid" fields (see
    // WithoutJournalStamp).
    std::vector<std::string> JournalCommands() const;

    // cfg/rbac.ini: session role "dispatcher" with that PTZ level.
    void SetRoleLevel(int level) const;
    // cfg/zevraUi.ini.
    void WriteSettings(const std::string& contents) const { WriteFile("cfg/zevraUi.ini", contents); }

private:
    std::string m_root;
    std::string m_oldQxRoot;
    bool m_hadQxRoot = false;
    std::string m_tmp;  // TMPDIR for the fixture's life
    std::string m_oldTmp;
    bool m_hadTmp = false;
};

// A root under base of exactly that length (nested directories, with cfg/),
// made; QXROOT points at it until base ends.
std::string MakeLongRoot(const TempQxRoot& base, size_t length);

// Lines of a text, without line ends.
std::vector<std::string> SplitLines(const std::string& text);
// A journal line without the ",\"ts\":\"...\",\"pid\":N" that ends it; the line
// unchanged (and a test failure) when it does not end that way.
std::string WithoutJournalStamp(const std::string& line);

// Lines of the log without the time stamp "[hh:mm:ss:mmmm] : " prefix;
// banner and date lines are dropped.
std::vector<std::string> LogMessages(const std::string& text);

}  // namespace zevra_test
