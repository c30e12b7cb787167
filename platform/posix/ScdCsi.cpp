// CCTV command interface CScdCsi: each call becomes one JSON line appended to
// the journal of <QXROOT>/cfg/cctv.ini, written with one O_APPEND write under
// a lock shared by every process writing the journal, so lines never
// interleave and a full journal is set aside once. Each line ends with the
// UTC time and the process id of the call. The journal stays open from line
// to line; below QXROOT no component of its name is followed when it is a link.
#include "platform/ScdCsi.h"

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/NamedMutex.h"
#include "platform/ReadConf.h"
#include "platform/posix/gateway/CctvGatewayCore.h"

namespace {

// How long a line waits for the journal's lock: a line holds it for one
// write, a rotation for a few file operations, so only a stopped holder
// makes anyone wait this long.
const int kJournalLockWaitMs = 200;
// Defaults of journal_max_size and journal_max_files: 64 files of 16 MiB,
// some days of a busy desk.
const char kDefaultJournalMaxSize[] = "16777216";
const char kDefaultJournalMaxFiles[] = "64";

// A JSON string literal of bytes: quote, backslash and control characters
// escaped, bytes from 0x7f on written as \u00XX so the line stays ASCII.
std::string JsonString(const char* text) { return CctvJsonString(text != nullptr ? text : ""); }

std::string Field(const char* name, unsigned value) {
    return std::string(",\"") + name + "\":" + std::to_string(value);
}

// The action's sequence number for the gateway's outcome line; none for 0.
std::string SeqField(unsigned long long seq) { return seq == 0 ? std::string() : ",\"seq\":" + std::to_string(seq); }

unsigned Byte(char value) { return static_cast<unsigned char>(value); }

// The current UTC time as ISO 8601 with milliseconds: 2026-12-24T10:15:30.123Z.
std::string UtcTimestamp() {
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    struct tm parts;
    ::gmtime_r(&now.tv_sec, &parts);
    char text[64];  // room for any int the compiler sees; 24 bytes are used
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<int>(now.tv_nsec / 1000000));
    return text;
}

// When and by which process a call was made, after the call's own fields.
std::string Stamp() {
    return ",\"ts\":\"" + UtcTimestamp() + "\",\"pid\":" + std::to_string(QX_ProcessId());
}

// The line on standard error once per process, however many objects read
// the same settings.
void SayOnce(const std::string& line) {
    static std::mutex* mutex = new std::mutex();
    static auto* said = new std::set<std::string>();
    std::lock_guard<std::mutex> hold(*mutex);
    if (said->insert(line).second) std::fprintf(stderr, "%s\n", line.c_str());
}

// A whole number of [cctv] in cctv.ini; below 0 reads as 0. A value that is
// not a number gets the default, said on standard error: a typing error
// must not leave the journal growing without end.
int ReadJournalLimit(CReadConf& reader, const std::string& ini, const char* key, const char* def) {
    char text[64];
    reader.ReadString("cctv", key, text, sizeof text, ini.c_str(), def);
    const char* digits = text[0] == '-' || text[0] == '+' ? text + 1 : text;
    if (digits[0] == '\0' || std::strspn(digits, "0123456789") != std::strlen(digits)) {
        SayOnce("CCTV journal: " + std::string(key) + " = \"" + text + "\" in " + ini + " is not a whole number: " +
                def + " is used");
        std::snprintf(text, sizeof text, "%s", def);
    }
    const long long value = std::strtoll(text, nullptr, 10);
    return static_cast<int>(std::min<long long>(std::max<long long>(value, 0), INT32_MAX));
}

std::string DirectoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

}  // namespace

CScdCsi::CScdCsi() {
    const char* root = QX_GetEnv("QXROOT");
    if (root == nullptr || *root == '\0') return;
    std::string ini = std::string(root) + "/cfg/cctv.ini";
    CReadConf reader;
    char journal[4096];
    reader.ReadString("cctv", "journal", journal, sizeof journal, ini.c_str(), "");
    if (journal[0] != '\0') {
        m_maxSize = static_cast<uint64_t>(ReadJournalLimit(reader, ini, "journal_max_size", kDefaultJournalMaxSize));
        m_maxFiles = ReadJournalLimit(reader, ini, "journal_max_files", kDefaultJournalMaxFiles);
        m_journal = journal[0] == '/' ? std::string(journal) : std::string(root) + "/" + journal;
        m_file = std::make_unique<CLineFile>();
        std::string base = root;
        while (base.size() > 1 && base.back() == '/') base.pop_back();
        if (journal[0] != '/') {
            m_file->SetPath(base, journal);
        } else if (m_journal.compare(0, base.size() + 1, base + "/") == 0) {
            m_file->SetPath(base, m_journal.substr(base.size() + 1));
        } else {
            // outside the root: its folder is taken as configured
            std::string dir = DirectoryOf(m_journal);
            if (!dir.empty()) QX_CreateDirectories(dir.c_str());
            m_file->SetPath(dir.empty() ? std::string("/") : dir, m_journal.substr(m_journal.rfind('/') + 1));
        }
        m_file->SetRotationSize(m_maxSize);
        m_file->PrepareFolders();  // the folders at once, the file with the first line
    }
    // the gateway's outcome and stop lines go through the same open journal
    CCctvGateway::JournalWriter writer;
    if (!m_journal.empty()) writer = [this](const std::string& fields) { Record(fields); };
    m_gateway = CctvOpenGateway(root, std::move(writer));
}

// The gateway stops the cameras it has moving and ends its threads.
CScdCsi::~CScdCsi() = default;

// The sequence number of an action for a camera with a driver, 0 (no
// "seq" field, no gateway) for one the journal alone takes.
unsigned long long CScdCsi::GatewaySeq() const {
    return m_gateway != nullptr && m_gateway->DeviceFor(m_camera) != nullptr ? CCctvGateway::NextSeq() : 0;
}

void CScdCsi::GatewaySubmit(unsigned long long seq, int kind, int value1, int value2) {
    if (seq == 0) return;
    CctvAction action;
    action.kind = static_cast<CctvAction::Kind>(kind);
    action.camera = m_camera;
    action.type = value1;
    action.step = value2;
    action.preset = value1;
    action.scan = value1;
    m_gateway->Submit(action, m_mode, seq);
}

void CScdCsi::Record(const std::string& fields) {
    if (m_journal.empty()) return;
    std::string line = "{" + fields + Stamp() + "}\n";
    std::lock_guard<std::mutex> hold(m_mutex);
    CNamedMutex* processLock = ProcessLock();
    CNamedMutexLock held(processLock, m_lockStalled ? 0 : kJournalLockWaitMs);
    m_lockStalled = processLock != nullptr && !held.locked();
    // without the lock another writer may be setting the file aside
    bool written = PrepareLine(!m_lockStalled) && m_file->Append(line.data(), line.size());
    NoteWrite(written, m_file->ErrorText());
}

CNamedMutex* CScdCsi::ProcessLock() {
    if (m_processLock == nullptr && m_file->PrepareFolders()) {
        // the folder's identity and the file's name, cut to what a lock
        // file's name can hold: two journals that share a lock only wait
        // for each other
        const std::string name = "ZEVRA_journal_" + m_file->FolderIdentity() + "_" +
                                 m_journal.substr(m_journal.rfind('/') + 1).substr(0, 128);
        m_processLock = std::make_unique<CNamedMutex>(name.c_str());
    }
    return m_processLock != nullptr && m_processLock->valid() ? m_processLock.get() : nullptr;
}

bool CScdCsi::PrepareLine(bool rotate) {
    uint64_t size = 0;
    std::vector<std::string> links;
    const bool prepared = rotate ? m_file->PrepareRotating(m_maxSize, m_maxFiles, &size, &links)
                                 : m_file->Prepare(true, &size);
    for (const std::string& link : links) {
        if (m_reportedLinks.insert(link).second) {
            std::fprintf(stderr, "CCTV journal: %s is a symbolic link: no old journal goes there\n", link.c_str());
        }
    }
    return prepared;
}

void CScdCsi::NoteWrite(bool written, const std::string& cause) {
    if (written) {
        if (m_failure.empty()) return;
        std::fprintf(stderr, "CCTV journal %s: written again after %lu lost lines\n", m_journal.c_str(), m_lostInRun);
        m_failure.clear();
        m_lostInRun = 0;
        return;
    }
    ++m_lostLines;
    ++m_lostInRun;
    if (!m_failure.empty()) return;
    m_failure = cause.empty() ? std::string("cannot be written") : cause;
    std::fprintf(stderr, "CCTV journal %s: cannot write (%s); commands are not recorded until it can\n",
                 m_journal.c_str(), m_failure.c_str());
}

int CScdCsi::CCTV_Login(unsigned char level) {
    Record("\"op\":\"Login\"" + Field("level", level));
    // the level decides which desk moves a camera that two desks steer
    if (m_gateway != nullptr) m_gateway->LogIn(level);
    return 1;
}

void CScdCsi::CCTV_SelectCam(const char* camera, char line, char station, char split, char pos, char arg6,
                             char mode, char decoder) {
    m_camera = camera != nullptr ? camera : "";
    m_mode = Byte(mode);
    Record("\"op\":\"SelectCam\",\"camera\":" + JsonString(camera) + Field("line", Byte(line)) +
           Field("station", Byte(station)) + Field("split", Byte(split)) + Field("pos", Byte(pos)) +
           Field("arg6", Byte(arg6)) + Field("mode", Byte(mode)) + Field("decoder", Byte(decoder)));
}

void CScdCsi::CCTV_SelectMon(const char* monitor) {
    Record("\"op\":\"SelectMon\",\"monitor\":" + JsonString(monitor));
}

int CScdCsi::CCTV_Switch() {
    unsigned long long seq = GatewaySeq();
    Record("\"op\":\"Switch\"" + SeqField(seq));
    GatewaySubmit(seq, CctvAction::Switch, 0, 0);
    return 1;
}

int CScdCsi::CCTV_PTZ(unsigned char type, unsigned char step) {
    unsigned long long seq = GatewaySeq();
    Record("\"op\":\"PTZ\"" + Field("type", type) + Field("step", step) + SeqField(seq));
    GatewaySubmit(seq, CctvAction::Move, type, step);
    return 1;
}

int CScdCsi::CCTV_View(unsigned char preset) {
    unsigned long long seq = GatewaySeq();
    Record("\"op\":\"View\"" + Field("preset", preset) + SeqField(seq));
    GatewaySubmit(seq, CctvAction::Preset, preset, 0);
    return 1;
}

int CScdCsi::CCTV_Scan(unsigned char param) {
    unsigned long long seq = GatewaySeq();
    Record("\"op\":\"Scan\"" + Field("param", param) + SeqField(seq));
    GatewaySubmit(seq, CctvAction::Scan, param, 0);
    return 1;
}
