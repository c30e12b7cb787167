// CCTV command interface CScdCsi. Each call is appended as one JSON line to
// the journal named by key "journal" of [cctv] in <QXROOT>/cfg/cctv.ini
// (relative to QXROOT unless absolute), flushed before the call returns.
// Each line is appended under a lock shared by every process writing that
// journal; at journal_max_size bytes the file is set aside as the log's are
// (<journal>.000, .001, ... up to journal_max_files). A line that cannot be
// written does not change a call's result; the first
// failure of a run and the recovery are said on standard error, and the
// status below tells callers.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

class CCctvGateway;
class CLineFile;
class CNamedMutex;

class CScdCsi {
public:
    CScdCsi();
    ~CScdCsi();
    CScdCsi(const CScdCsi&) = delete;
    CScdCsi& operator=(const CScdCsi&) = delete;

    int CCTV_Login(unsigned char level);
    void CCTV_SelectCam(const char* camera, char line, char station, char split, char pos, char arg6,
                        char mode, char decoder);
    void CCTV_SelectMon(const char* monitor);
    int CCTV_Switch();
    int CCTV_PTZ(unsigned char type, unsigned char step);
    int CCTV_View(unsigned char preset);
    int CCTV_Scan(unsigned char param);

    // The journal file in use ("" when none is configured).
    const std::string& JournalPath() const { return m_journal; }
    // True from a line that could not be written until one is written again.
    bool JournalFailing() const { return !m_failure.empty(); }
    // Why the first line of the current run of failures was lost; "" when
    // the journal is being written.
    const std::string& JournalFailure() const { return m_failure; }
    // Lines lost since construction.
    unsigned long LostLines() const { return m_lostLines; }
    // The size at which the journal is set aside (0: never) and how many old
    // files are kept, from cctv.ini.
    uint64_t JournalMaxSize() const { return m_maxSize; }
    int JournalMaxFiles() const { return m_maxFiles; }

private:
    // Appends one line: the fields, the time and the process id. Safe from
    // several threads; the file stays open from line to line.
    void Record(const std::string& fields);
    // Keeps the status, and says on standard error when a run of failures
    // starts and when it ends.
    void NoteWrite(bool written, const std::string& cause);
    std::string m_journal;
    std::unique_ptr<CLineFile> m_file;
    std::mutex m_mutex;  // one line at a time through m_file
    // The lock of every process writing this journal, named after its folder
    // (made once the folder is open): the size check, the setting aside and
    // the line happen under it. After one wait for it has run out it is only
    // tried, until it is held again; a line that could not get it is still
    // appended, without setting the file aside.
    CNamedMutex* ProcessLock();
    bool PrepareLine(bool rotate);
    std::unique_ptr<CNamedMutex> m_processLock;
    bool m_lockStalled = false;
    uint64_t m_maxSize = 0;
    int m_maxFiles = 0;
    std::set<std::string> m_reportedLinks;
    std::string m_failure;
    unsigned long m_lostLines = 0;
    unsigned long m_lostInRun = 0;

    // The gateway that drives the cameras of cfg/cctvdevices.ini (null when
    // no camera has a driver), and the camera and mode of the last selection.
    unsigned long long GatewaySeq() const;
    void GatewaySubmit(unsigned long long seq, int kind, int value1, int value2);
    std::unique_ptr<CCctvGateway> m_gateway;
    std::string m_camera;
    int m_mode = 0;
};
