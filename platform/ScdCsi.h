// CCTV command interface CScdCsi. Each call is appended as one JSON line to
// the journal named by key "journal" of [cctv] in <QXROOT>/cfg/cctv.ini
// (relative to QXROOT unless absolute), flushed before the call returns.
#pragma once

#include <string>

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

private:
    void Record(const std::string& fields);
    std::string m_journal;
};
