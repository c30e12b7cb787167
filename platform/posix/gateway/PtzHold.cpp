// The hold rule: the order of PTZ levels, a desk's claim on a camera (take,
// refresh, take-over or refusal, each written as one statement on the row
// as read), the desks' names, and the holds this process's panel shows.
#include "platform/posix/gateway/PtzHold.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <set>

#include "platform/CctvGateway.h"
#include "platform/FileSystem.h"
#include "platform/ReadConf.h"

namespace {

// A hold refreshed less than this long ago is not written again: a held
// button repeats every 400 ms, and every write wakes every desk's panel.
// (A short hold is written again once a quarter of it has passed.)
const long long kRefreshGapMs = 1000;
// Writes tried when another desk changed the row in between: at least
// kClaimTries, and more until kClaimPatience has passed. Each lost try is
// another desk's write that went through; on a busy host a desk can lose
// several in a row to a holder refreshing its hold, and a desk that may
// take the camera over must not be refused for that.
const int kClaimTries = 5;
const std::chrono::milliseconds kClaimPatience{500};

// host name, process id and a number per gateway of the process: unique
// among the desks that share a model.
std::string MakeHolderId() {
    static std::atomic<unsigned> next{0};
    char host[256] = {0};
    if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
    std::string id = host[0] != '\0' ? host : "host";
    if (id.size() > 40) id.resize(40);
    return id + "/" + std::to_string(::getpid()) + "/" + std::to_string(++next);
}

// The gateways' hold deciders of this process, for the panel.
struct Deciders {
    std::mutex lock;
    std::set<CCctvPtzHolds*> all;
};

Deciders& TheDeciders() {
    static Deciders* deciders = new Deciders();  // outlives every gateway
    return *deciders;
}

// Whether an action needs the camera's hold: movements (and their stops),
// presets and scan starts; a switch and a scan stop do not.
bool NeedsHold(const CctvAction& action, int mouse) {
    switch (action.kind) {
        case CctvAction::Move:
        case CctvAction::Stop: return mouse == 0 || mouse == 1;
        case CctvAction::Preset: return true;
        case CctvAction::Scan: return action.scan != 0;
        case CctvAction::Switch: return false;
    }
    return false;
}

}  // namespace

std::string CctvPtzClockText(long long ms) {
    time_t seconds = static_cast<time_t>(ms / 1000);
    struct tm parts;
    ::localtime_r(&seconds, &parts);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

std::string CctvPtzHeldReason(const CctvPtzHoldRow& row) {
    return "held by " + row.desk + " (PTZ level " + std::to_string(row.level) + ") until " +
           CctvPtzClockText(row.untilMs);
}

// ---- decisions ----

CCctvPtzHolds::CCctvPtzHolds(CctvPtzSettings settings, std::unique_ptr<IPtzHoldStore> store)
    : m_settings(std::move(settings)), m_holder(MakeHolderId()), m_store(std::move(store)) {
    if (m_store == nullptr) m_store = CctvModelHoldStore();
    Deciders& d = TheDeciders();
    std::lock_guard<std::mutex> hold(d.lock);
    d.all.insert(this);
}

CCctvPtzHolds::~CCctvPtzHolds() {
    Deciders& d = TheDeciders();
    std::lock_guard<std::mutex> hold(d.lock);
    d.all.erase(this);
}

void CCctvPtzHolds::SetSettings(const CctvPtzSettings& settings) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_settings = settings;
}

void CCctvPtzHolds::LogIn(int level) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_level = level;
}

// The desk of the level in zevraUi.ini (the first section with it), else
// the host's name: what the other desks are shown as the holder.
std::string CCctvPtzHolds::DeskName(int level) {
    for (const auto& known : m_deskNames)
        if (known.first == level) return known.second;
    std::string name;
    const char* root = QX_GetEnv("QXROOT");
    if (root != nullptr && *root != '\0') {
        const std::string ini = std::string(root) + "/cfg/zevraUi.ini";
        CReadConf conf;
        const int count = std::min(conf.ReadLong("General", "dispatchCount", ini.c_str(), "0"), 64);
        for (int n = 1; n <= count && name.empty(); ++n) {
            const std::string section = "dispatch" + std::to_string(n);
            if (conf.ReadLong(section.c_str(), "ptzlevel", ini.c_str(), "-1") != level) continue;
            char desc[64];
            conf.ReadString(section.c_str(), "desc", desc, sizeof desc, ini.c_str(), "");
            name = desc;
        }
    }
    if (name.empty()) name = m_holder.substr(0, m_holder.find('/'));
    m_deskNames.emplace_back(level, name);
    return name;
}

IPtzHoldStore& CCctvPtzHolds::Local() {
    if (m_local == nullptr) m_local = CctvLocalHoldStore();
    return *m_local;
}

void CCctvPtzHolds::StoreFailed(const std::string& error) {
    if (CctvHoldTableMissing(error)) {
        if (m_tableMissing) return;
        m_tableMissing = true;
        std::fprintf(stderr,
                     "CCTV gateway: the model has no table TB5017_CCTVPTZHOLD (an older schema); PTZ control is "
                     "decided within this host alone\n");
        return;
    }
    if (m_storeFailing) return;
    m_storeFailing = true;
    std::fprintf(stderr, "CCTV gateway: PTZ holds cannot be kept in the model (%s); decided within this host until "
                 "they can\n", error.c_str());
}

void CCctvPtzHolds::StoreWorked() {
    if (!m_storeFailing) return;
    m_storeFailing = false;
    std::fprintf(stderr, "CCTV gateway: PTZ holds are kept in the model again\n");
}

CctvPtzVerdict CCctvPtzHolds::Claim(const CctvAction& action, int mouse) {
    CctvPtzVerdict verdict;
    if (!NeedsHold(action, mouse)) return verdict;
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_closed || m_settings.holdMs <= 0) return verdict;
    CctvPtzHoldRow mine;
    mine.camera = action.camera;
    mine.holder = m_holder;
    mine.level = m_level;
    mine.desk = DeskName(m_level);
    mine.rank = CctvPtzRank(m_settings, m_level);
    mine.moveType = action.kind == CctvAction::Move && mouse == 1 ? action.type : 0;
    bool failed = false;
    std::string error;
    // while the model is away it is tried again once a second, so that a
    // model that cannot be reached costs a held button one try a second
    const auto now = std::chrono::steady_clock::now();
    if (!m_tableMissing && (!m_storeFailing || now >= m_retryAt)) {
        CctvPtzVerdict verdict = ClaimIn(*m_store, mine, &failed, &error);
        if (!failed) {
            StoreWorked();
            return verdict;
        }
        StoreFailed(error);
        m_retryAt = now + std::chrono::seconds(1);
    }
    return ClaimIn(Local(), mine, &failed, &error);
}

// Read, decide, write on the row as read; another desk's write in between
// makes it read again.
CctvPtzVerdict CCctvPtzHolds::ClaimIn(IPtzHoldStore& store, const CctvPtzHoldRow& mine, bool* failed,
                                      std::string* error) {
    CctvPtzVerdict verdict;
    *failed = false;
    const auto giveUpAt = std::chrono::steady_clock::now() + kClaimPatience;
    for (int attempt = 0; attempt < kClaimTries || std::chrono::steady_clock::now() < giveUpAt; ++attempt) {
        CctvPtzHoldRow row;
        bool found = false;
        long long now = 0;
        if (!store.Read(mine.camera, &row, &found, &now, error)) {
            *failed = true;
            return verdict;
        }
        const bool live = found && row.untilMs > now;
        CctvPtzHoldRow next = mine;
        next.untilMs = now + m_settings.holdMs;
        verdict = CctvPtzVerdict();
        verdict.fromMs = now;
        verdict.untilMs = next.untilMs;
        if (live && row.holder == mine.holder) {
            verdict.kind = CctvPtzVerdict::Held;
            next.previous = row.previous;
            const long long gap = std::min<long long>(kRefreshGapMs, m_settings.holdMs / 4);
            const bool fresh = row.untilMs - now > m_settings.holdMs - gap;
            if (fresh && row.level == mine.level && row.moveType == mine.moveType && row.desk == mine.desk) {
                verdict.untilMs = row.untilMs;
                return verdict;
            }
        } else if (live && mine.rank > row.rank) {
            verdict.kind = CctvPtzVerdict::TakenOver;
            verdict.other = row;
            next.previous = row.holder;
        } else if (live) {
            verdict.kind = CctvPtzVerdict::Refused;
            verdict.other = row;
            return verdict;
        } else {
            verdict.kind = CctvPtzVerdict::Held;
        }
        int written = store.Write(next, found ? &row : nullptr, error);
        if (written < 0) {
            *failed = true;
            return CctvPtzVerdict();
        }
        if (written > 0) return verdict;
    }
    // the row changed under every try: another desk keeps writing it
    verdict = CctvPtzVerdict();
    verdict.kind = CctvPtzVerdict::Refused;
    CctvPtzHoldRow row;
    bool found = false;
    long long now = 0;
    if (store.Read(mine.camera, &row, &found, &now, error) && found) verdict.other = row;
    return verdict;
}

bool CCctvPtzHolds::Release(const std::string& camera) {
    std::lock_guard<std::mutex> hold(m_lock);
    std::string error;
    int released = m_tableMissing ? -1 : m_store->Release(camera, m_holder, &error);
    if (released < 0 && !m_tableMissing) StoreFailed(error);
    if (m_local != nullptr && m_local->Release(camera, m_holder, &error) > 0) released = 1;
    return released > 0;
}

void CCctvPtzHolds::ReleaseAll() {
    Release("");
    std::lock_guard<std::mutex> hold(m_lock);
    m_closed = true;
}

std::vector<CctvPtzHoldRow> CCctvPtzHolds::Current(long long* nowMs) {
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<CctvPtzHoldRow> rows;
    std::string error;
    *nowMs = 0;
    if (!m_tableMissing && m_store->List(&rows, nowMs, &error)) return rows;
    rows.clear();
    if (m_local == nullptr || !m_local->List(&rows, nowMs, &error)) rows.clear();
    return rows;
}

void CCctvPtzHolds::NoteHeldElsewhere(const std::vector<CctvPtzHoldRow>& rows) {
    if (!m_heldElsewhere) return;
    for (const CctvPtzHoldRow& row : rows)
        if (row.holder != m_holder) m_heldElsewhere(row.camera);
}

// ---- what the panel shows ----

std::vector<CctvPtzHoldView> CctvGateway_PtzHolds() {
    std::vector<CctvPtzHoldView> out;
    Deciders& d = TheDeciders();
    std::lock_guard<std::mutex> hold(d.lock);
    if (d.all.empty()) return out;
    std::set<std::string> ours;
    for (CCctvPtzHolds* h : d.all) ours.insert(h->Holder());
    long long now = 0;
    const std::vector<CctvPtzHoldRow> rows = (*d.all.begin())->Current(&now);
    for (CCctvPtzHolds* h : d.all) h->NoteHeldElsewhere(rows);
    for (const CctvPtzHoldRow& row : rows) {
        CctvPtzHoldView view;
        view.camera = row.camera;
        view.desk = row.desk;
        view.level = row.level;
        view.untilMs = row.untilMs;
        view.remainingMs = std::max(0LL, row.untilMs - now);
        view.mine = ours.count(row.holder) != 0;
        view.takenFromMe = !view.mine && ours.count(row.previous) != 0;
        out.push_back(view);
    }
    return out;
}

bool CctvGateway_ReleasePtz(const std::string& camera) {
    Deciders& d = TheDeciders();
    std::lock_guard<std::mutex> hold(d.lock);
    bool released = false;
    for (CCctvPtzHolds* h : d.all) released = h->Release(camera) || released;
    return released;
}
