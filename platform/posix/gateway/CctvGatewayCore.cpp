// The gateway's queues, workers and watchdog, and the process's outcome
// board. Locks: m_lock guards a gateway's channels, holds and queues; the
// board has a lock of its own and its listeners are called outside both.
#include "platform/posix/gateway/CctvGatewayCore.h"

#include <signal.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <set>

#include "platform/CctvGateway.h"
#include "platform/FileSystem.h"
#include "platform/posix/gateway/CctvHttp.h"

// ---- journal lines ----

namespace {

// The length of the well-formed UTF-8 sequence at text[at] (a code point
// up to U+10FFFF, no surrogate, no overlong form) and the code point; 0
// when the bytes there are not one.
size_t Utf8At(const std::string& text, size_t at, unsigned* point) {
    unsigned char c = static_cast<unsigned char>(text[at]);
    size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    if (n == 0 || at + n > text.size()) return 0;
    unsigned v = c & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
    for (size_t i = 1; i < n; ++i) {
        unsigned char k = static_cast<unsigned char>(text[at + i]);
        if ((k & 0xC0) != 0x80) return 0;
        v = (v << 6) | (k & 0x3F);
    }
    if ((n == 3 && v < 0x800) || (n == 4 && (v < 0x10000 || v > 0x10FFFF)) || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    *point = v;
    return n;
}

}  // namespace

namespace {

// The JSON literal; utf8: well-formed UTF-8 stays as it is and any other
// byte becomes U+FFFD, else every byte from 0x7f on is \u00XX of its value.
std::string JsonLiteral(const std::string& text, bool utf8) {
    static const char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        unsigned point = 0;
        size_t n = utf8 && c >= 0x80 ? Utf8At(text, i, &point) : 0;
        if (n > 0) {
            out.append(text, i, n);
            i += n - 1;
            continue;
        }
        if (utf8 && c >= 0x80) {
            out += "\\ufffd";
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c >= 0x7f) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 0x0f];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

}  // namespace

std::string CctvJsonString(const std::string& text) { return JsonLiteral(text, false); }

std::string CctvJsonUtf8(const std::string& text) { return JsonLiteral(text, true); }

std::string CctvCleanText(const std::string& text, size_t maxBytes) {
    std::string out;
    for (size_t i = 0; i < text.size() && out.size() < maxBytes;) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        unsigned point = c;
        size_t n = c < 0x80 ? 1 : Utf8At(text, i, &point);
        bool bidi = point == 0x061C || point == 0x200E || point == 0x200F || (point >= 0x202A && point <= 0x202E) ||
                    (point >= 0x2066 && point <= 0x2069);
        if (n == 0) {
            if (out.size() + 3 > maxBytes) break;
            out += "\xEF\xBF\xBD";  // not UTF-8: the replacement character
            ++i;
            continue;
        }
        if (point < 0x20 || point == 0x7F || (point >= 0x80 && point < 0xA0)) {
            out += ' ';
        } else if (!bidi) {
            if (out.size() + n > maxBytes) break;
            out.append(text, i, n);
        }
        i += n;
    }
    return out;
}

std::string CctvReasonForPanel(const std::string& reason, const CctvDevice* device) {
    return CctvCleanText(device != nullptr ? CctvWithoutAddress(reason, *device) : reason, 300);
}

namespace {

long long NowUnixMs() {
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

std::string CctvOutcomeTimeText(long long ms) {
    // Splits milliseconds since the epoch into whole seconds and a rest, in UTC: 1500 gives second
    // 1 and rest 500, printed as 00:00:01.500Z.
    time_t seconds = static_cast<time_t>(ms / 1000);
    struct tm parts;
    ::gmtime_r(&seconds, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>(ms % 1000));
    return text;
}

namespace {

// ---- the process's outcome board ----

struct Board {
    std::mutex lock;
    // Keyed by camera, so a new outcome replaces the camera's former one; the map holds no
    // history.
    std::map<std::string, CctvOutcome> last;
    unsigned long long serial = 0;
    std::map<int, std::function<void(const CctvOutcome&)>> listeners;
    int nextId = 1;
    // Listeners run under this lock so that removing one waits for it.
    std::mutex calling;
    std::mutex gatewaysLock;  // taken before a gateway's own lock, never after
    // Pointers that are not owned: the constructor enters a gateway and Shutdown takes it out,
    // under gatewaysLock, so one found here stays alive while that lock is held.
    std::set<CCctvGateway*> gateways;
};

Board& TheBoard() {
    static Board* board = new Board();  // outlives every gateway and listener
    return *board;
}

// Numbers the outcome and stores it before any listener hears of it, so a listener that asks the
// board finds this outcome or a later one.
void Publish(CctvOutcome outcome) {
    Board& b = TheBoard();
    {
        std::lock_guard<std::mutex> hold(b.lock);
        outcome.serial = ++b.serial;
        b.last[outcome.camera] = outcome;
    }
    // The listeners are copied under lock but called with only calling held, so they may read the
    // board. A listener must not remove a listener or cause another Publish on its own thread:
    // both take calling, which is not recursive.
    std::lock_guard<std::mutex> calling(b.calling);
    std::vector<std::function<void(const CctvOutcome&)>> listeners;
    {
        std::lock_guard<std::mutex> hold(b.lock);
        for (auto& l : b.listeners) listeners.push_back(l.second);
    }
    for (auto& l : listeners) l(outcome);
}

}  // namespace

bool CctvOutcomeIsSuccess(const std::string& result) { return result == "done" || result == "recorded only"; }

// A null outcome only asks whether the camera has one; false leaves *outcome as it was.
bool CctvGateway_LastOutcome(const std::string& camera, CctvOutcome* outcome) {
    Board& b = TheBoard();
    std::lock_guard<std::mutex> hold(b.lock);
    auto it = b.last.find(camera);
    if (it == b.last.end()) return false;
    if (outcome != nullptr) *outcome = it->second;
    return true;
}

std::vector<CctvOutcome> CctvGateway_LastOutcomes() {
    Board& b = TheBoard();
    std::lock_guard<std::mutex> hold(b.lock);
    std::vector<CctvOutcome> out;
    for (auto& e : b.last) out.push_back(e.second);
    return out;
}

// Grows by one with each published outcome and is 0 before the first, so a caller can compare it
// with an earlier value to learn whether anything is new.
unsigned long long CctvGateway_OutcomeSerial() {
    Board& b = TheBoard();
    std::lock_guard<std::mutex> hold(b.lock);
    return b.serial;
}

int CctvGateway_AddListener(std::function<void(const CctvOutcome&)> listener) {
    Board& b = TheBoard();
    std::lock_guard<std::mutex> hold(b.lock);
    int id = b.nextId++;
    b.listeners[id] = std::move(listener);
    return id;
}

// Waits for a round of listener calls in progress, so once this returns the listener is not
// running and will not be called again; what it captured may then be destroyed. The locks are
// taken in Publish's order, calling before lock.
void CctvGateway_RemoveListener(int id) {
    Board& b = TheBoard();
    std::lock_guard<std::mutex> calling(b.calling);
    std::lock_guard<std::mutex> hold(b.lock);
    b.listeners.erase(id);
}

bool CctvGateway_WaitForHoldDecisions(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, ms));
    Board& b = TheBoard();
    std::lock_guard<std::mutex> hold(b.gatewaysLock);  // a closing gateway ends the wait at once
    bool all = true;
    for (CCctvGateway* g : b.gateways) all = g->WaitForDecisions(until) && all;
    return all;
}

// Holding gatewaysLock throughout keeps every gateway in the set alive, since its Shutdown must
// take the same lock to leave the set before it goes on.
void CctvGateway_StopMoving(const char* why) {
    Board& b = TheBoard();
    std::lock_guard<std::mutex> hold(b.gatewaysLock);
    for (CCctvGateway* g : b.gateways) g->StopMoving(why);
}

namespace {
thread_local std::string t_holder;  // of the held movements this thread starts
}  // namespace

void CctvGateway_SetHolder(const std::string& holder) { t_holder = holder; }

void CctvGateway_StopMovingOf(const std::string& holder, const char* why) {
    Board& b = TheBoard();
    std::lock_guard<std::mutex> hold(b.gatewaysLock);
    for (CCctvGateway* g : b.gateways) g->StopMoving(why, &holder);
}

// Replaces the device's host, and a port behind it, with "the device". With host "cam", the text
// "cam:80 refused" becomes "the device refused", while "webcam refused" stays as it is.
std::string CctvWithoutAddress(const std::string& reason, const CctvDevice& device) {
    std::string host = device.host;
    CctvUrl url;
    // An ONVIF device's host is taken from its address URL; if that does not parse, the host field
    // is used.
    if (device.driver == CctvDriverKind::Onvif && CctvParseUrl(device.address, &url)) host = url.host;
    if (host.empty()) return reason;
    std::string out;
    size_t at = 0;
    for (;;) {
        size_t hit = reason.find(host, at);
        if (hit == std::string::npos) break;
        size_t end = hit + host.size();
        auto partOfName = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-'; };
        // The host counts only as a whole name. With a letter, digit, dot or hyphen on either side
        // it is part of a longer one, which is copied up to the end of the hit before the search
        // goes on.
        if ((hit > 0 && partOfName(reason[hit - 1])) || (end < reason.size() && partOfName(reason[end]))) {
            out.append(reason, at, end - at);  // another name that holds this one
            at = end;
            continue;
        }
        out.append(reason, at, hit - at);
        out += "the device";
        at = hit + host.size();
        // A colon is dropped only together with digits after it; in "cam: no answer" it stays, as
        // punctuation of the message.
        if (at < reason.size() && reason[at] == ':' && at + 1 < reason.size() &&
            std::isdigit(static_cast<unsigned char>(reason[at + 1]))) {
            ++at;
            while (at < reason.size() && std::isdigit(static_cast<unsigned char>(reason[at]))) ++at;
        }
    }
    out.append(reason, at, std::string::npos);
    return out;
}

// The first gateway that knows the camera decides; a camera that none knows has no pictures.
bool CctvGateway_HasPictures(const std::string& camera) {
    Board& b = TheBoard();
    std::lock_guard<std::mutex> hold(b.gatewaysLock);
    for (CCctvGateway* g : b.gateways) {
        const CctvDevice* d = g->DeviceFor(camera);
        if (d != nullptr) return d->driver == CctvDriverKind::Onvif;
    }
    return false;
}

namespace {

// The device client of a camera, from the gateway that names it.
std::shared_ptr<CCctvGateway::PictureClient> DeviceClientFor(const std::string& camera) {
    Board& b = TheBoard();
    std::lock_guard<std::mutex> hold(b.gatewaysLock);
    for (CCctvGateway* g : b.gateways)
        if (g->DeviceFor(camera) != nullptr) return g->PictureClientFor(camera);
    return nullptr;
}

// Runs one request of the device client, one at a time, by until: a
// request that cannot have its turn in time is "timed out", and one the
// caller or the gateway's end cancels is "cancelled".
CctvActionResult RunOnDeviceClient(CCctvGateway::PictureClient& client, std::chrono::steady_clock::time_point until,
                                   std::atomic<bool>* cancel, const char* busyReason,
                                   const std::function<CctvActionResult(const CctvCancel&)>& request) {
    // the turn is waited for in short slices, so that a cancel ends the wait too
    std::unique_lock<std::timed_mutex> turn(client.busy, std::defer_lock);
    while (!turn.try_lock_for(std::chrono::milliseconds(50))) {
        if (cancel != nullptr && *cancel) return CctvActionResult{CctvResult::Cancelled, "the request was cancelled", 0};
        if (std::chrono::steady_clock::now() >= until) return CctvActionResult{CctvResult::TimedOut, busyReason, 0};
    }
    CctvCancel own{false};
    CctvCancel& stop = cancel != nullptr ? *cancel : own;
    {
        std::lock_guard<std::mutex> hold(client.lock);
        if (client.closed) stop = true;
        client.current = &stop;
    }
    CctvActionResult r;
    // a device that refused the credentials waits before it is asked again
    if (client.auth == nullptr || client.auth->MayAsk(client.device.name, &r)) {
        try {
            r = request(stop);
        } catch (const std::exception& e) {
            r = CctvActionResult{CctvResult::Refused, std::string("driver failed: ") + e.what(), 0};
        }
        if (client.auth != nullptr && !stop) client.auth->Answered(client.device.name, r);
    }
    {
        std::lock_guard<std::mutex> hold(client.lock);
        client.current = nullptr;
    }
    if (stop && r.result != CctvResult::Done) r = CctvActionResult{CctvResult::Cancelled, "the request was cancelled", 0};
    return r;
}

}  // namespace

CctvPicture CctvGateway_FetchPicture(const std::string& camera, size_t maxBytes, int timeLimitMs,
                                     std::atomic<bool>* cancel) {
    CctvPicture out;
    std::shared_ptr<CCctvGateway::PictureClient> client = DeviceClientFor(camera);
    if (client == nullptr) {
        out.result = CctvResultText(CctvResult::NotSupported);
        out.reason = "the camera's device gives no pictures";
        return out;
    }
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, timeLimitMs));
    std::string type;
    CctvActionResult r = RunOnDeviceClient(*client, until, cancel, "the device was busy with another picture",
                                           [&](const CctvCancel& stop) {
                                               return client->driver->FetchPicture(maxBytes, until, stop, &out.jpeg, &type);
                                           });
    if (r.result == CctvResult::Cancelled) r.reason = "the fetch was cancelled";
    if (r.result != CctvResult::Done) out.jpeg.clear();
    out.result = CctvResultText(r.result);
    out.reason = CctvReasonForPanel(r.reason, &client->device);
    out.replyMs = r.replyMs;
    return out;
}

bool CctvGateway_StreamSource(const std::string& camera, int timeLimitMs, std::atomic<bool>* cancel,
                              CctvStreamSource* source, std::string* why) {
    std::shared_ptr<CCctvGateway::PictureClient> client = DeviceClientFor(camera);
    if (client == nullptr) {
        *why = "not supported: the camera's device gives no live stream";
        return false;
    }
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, timeLimitMs));
    std::string url;
    CctvActionResult r = RunOnDeviceClient(*client, until, cancel, "the device was busy with another request",
                                           [&](const CctvCancel& stop) {
                                               return client->driver->StreamAddress(until, stop, &url);
                                           });
    if (r.result != CctvResult::Done) {
        *why = std::string(CctvResultText(r.result)) + ": " + CctvReasonForPanel(r.reason, &client->device);
        return false;
    }
    source->url = url;
    source->user = client->device.user;
    source->password = client->device.password;
    source->connectMs = client->device.connectMs;
    source->replyMs = client->device.replyMs;
    return true;
}

// ---- actions and results ----

const char* CctvAction::OpName() const {
    switch (kind) {
        case Move: return "PTZ";
        case Stop: return "Stop";
        case Preset: return "View";
        case Scan: return "Scan";
        case Switch: return "Switch";
    }
    return "?";
}

const char* CctvResultText(CctvResult result) {
    switch (result) {
        case CctvResult::Done: return "done";
        case CctvResult::Refused: return "refused";
        case CctvResult::TimedOut: return "timed out";
        case CctvResult::NotReachable: return "not reachable";
        case CctvResult::AuthFailed: return "authentication failed";
        case CctvResult::QueueFull: return "queue full";
        case CctvResult::RecordedOnly: return "recorded only";
        case CctvResult::NotSupported: return "not supported";
        case CctvResult::Cancelled: return "cancelled";
    }
    return "?";
}

// ---- the gateway ----

namespace {
// A stop that does not arrive is tried this many times more.
const int kStopTries = 40;
// Actions waiting for their hold decision at most (stops come in even so).
const size_t kDecisionsWaiting = 1024;

// SIGHUPs received, for the watchdogs; the handler is set only where the
// host left the signal at its default (which would end the process).
std::atomic<int> g_hangups{0};

void CountHangup(int) { ++g_hangups; }

void TakeHangups() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction old;
        if (::sigaction(SIGHUP, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) return;
        struct sigaction act;
        std::memset(&act, 0, sizeof act);
        act.sa_handler = CountHangup;
        act.sa_flags = SA_RESTART;
        sigemptyset(&act.sa_mask);
        ::sigaction(SIGHUP, &act, nullptr);
    });
}

// What tells a file's change: its inode, size and modification time.
std::string Stamp(const std::string& path) {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return "-";
    return std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) +
           "." + std::to_string(st.st_mtim.tv_nsec);
}

}  // namespace

CCctvGateway::CCctvGateway(std::unique_ptr<CCctvRegistry> registry, JournalWriter journal, DriverFactory factory,
                           std::unique_ptr<IPtzHoldStore> holdStore)
    : m_registry(std::move(registry)), m_journal(std::move(journal)), m_factory(std::move(factory)),
      m_ptz(std::make_shared<CCctvPtzHolds>(m_registry->PtzSettings(), std::move(holdStore))),
      m_decider(std::make_shared<Decider>()) {
    m_limits = m_registry->Limits();
    m_auth = std::make_shared<CCctvAuthBackoff>(std::chrono::milliseconds(m_limits.authRetryMs),
                                                std::chrono::milliseconds(m_limits.authRetryMaxMs));
    m_hangups = g_hangups;
    if (m_registry->Loaded()) FilesChanged();  // the stamps to compare with
    // a movement another desk took over is that desk's to stop; the
    // decider may outlive the gateway, so it is reached through it
    m_decider->gateway = this;
    m_ptz->OnHeldElsewhere([decider = m_decider](const std::string& camera) {
        std::lock_guard<std::mutex> gone(decider->lock);
        if (decider->gateway == nullptr) return;
        std::lock_guard<std::mutex> hold(decider->gateway->m_lock);
        decider->gateway->m_holds.erase(camera);
        decider->gateway->m_moving.erase(camera);
    });
    m_decider->thread = std::thread(&CCctvGateway::Decide, m_decider, m_ptz);
    m_watchdog = std::thread(&CCctvGateway::Watch, this);
    Board& b = TheBoard();
    std::lock_guard<std::mutex> hold(b.gatewaysLock);
    b.gateways.insert(this);
}

// The hold decider goes first: the panel may call it into this gateway.
CCctvGateway::~CCctvGateway() {
    Shutdown();
    m_ptz.reset();
}

// The numbers are shared by all gateways of the process and begin at 1; Report uses 0 for an item
// without any.
unsigned long long CCctvGateway::NextSeq() {
    static std::atomic<unsigned long long> next{0};
    return ++next;
}

const CctvDevice* CCctvGateway::DeviceFor(const std::string& camera) const {
    std::lock_guard<std::mutex> hold(m_registryLock);
    return m_registry->DeviceFor(camera);
}

bool CCctvGateway::FilesChanged() {
    std::string root, passwords;
    {
        std::lock_guard<std::mutex> hold(m_registryLock);
        root = m_registry->Path();
        passwords = m_registry->PasswordPath();
    }
    std::string stamps = Stamp(root) + "|" + Stamp(passwords);
    bool changed = stamps != m_fileStamps;
    m_fileStamps = stamps;
    return changed;
}

void CCctvGateway::Reload() {
    std::string root;
    {
        std::lock_guard<std::mutex> hold(m_registryLock);
        if (!m_registry->Loaded()) return;
        root = m_registry->Root();
    }
    auto fresh = std::make_unique<CCctvRegistry>();
    fresh->Load(root);
    std::fprintf(stderr, "zevra: the camera registry %s and its passwords were read again\n", fresh->Path().c_str());
    for (const CctvRegistryProblem& p : fresh->Problems()) {
        std::fprintf(stderr, "%s %s:%d: %s\n", p.fail ? "FAIL" : "WARN", p.file.c_str(), p.line, p.text.c_str());
    }
    m_ptz->SetSettings(fresh->PtzSettings());
    {
        std::lock_guard<std::mutex> hold(m_registryLock);
        m_retired.push_back(std::move(m_registry));
        m_registry = std::move(fresh);
    }
    {
        std::lock_guard<std::mutex> hold(m_lock);
        ++m_generation;
        // a fetch in progress keeps its client; the next one gets a new one
        m_pictureClients.clear();
    }
    m_auth->Clear();
    FilesChanged();
}

// Under m_lock: a channel's driver made again from the registry now read,
// and the item given the camera's device from it (when it still goes to
// this channel).
void CCctvGateway::RenewDriver(Channel& ch, Item& item) {
    if (ch.generation == m_generation) return;
    ch.generation = m_generation;
    const CctvDevice* device = DeviceFor(item.action.camera);
    if (device == nullptr || device->ChannelKey() != ch.key) return;
    std::unique_ptr<CCctvDriver> driver = m_factory(*device);
    if (driver == nullptr) return;
    ch.driver = std::move(driver);
    item.action.device = device;
}

std::shared_ptr<CCctvGateway::PictureClient> CCctvGateway::PictureClientFor(const std::string& camera) {
    const CctvDevice* device = DeviceFor(camera);
    if (device == nullptr || device->driver != CctvDriverKind::Onvif) return nullptr;
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_shutdown) return nullptr;
    std::shared_ptr<PictureClient>& client = m_pictureClients[device->name];
    if (client == nullptr) {
        auto made = std::make_shared<PictureClient>();
        made->device = *device;
        made->driver = m_factory(*device);
        made->auth = m_auth;
        if (made->driver == nullptr) return nullptr;
        client = made;
    }
    return client;
}

CCctvGateway::Channel& CCctvGateway::ChannelFor(const CctvDevice& device) {
    std::string key = device.ChannelKey();
    auto it = m_channels.find(key);
    if (it != m_channels.end()) return *it->second;
    auto ch = std::make_unique<Channel>();
    ch->key = key;
    ch->device = device.name;
    ch->capacity = static_cast<size_t>(std::max(1, device.queueLength));
    ch->driver = m_factory(device);
    ch->generation = m_generation;
    Channel* raw = ch.get();
    m_channels[key] = std::move(ch);
    return *raw;
}

int CCctvGateway::WorkerCount() {
    std::lock_guard<std::mutex> hold(m_lock);
    return static_cast<int>(m_workers.size());
}

// A worker takes the channel: a waiting one if there is one, else a new
// thread while the pool has room; else the channel waits its turn.
void CCctvGateway::MakeReady(Channel& ch) {
    if (ch.busy || ch.ready || ch.queue.empty()) return;
    ch.ready = true;
    m_ready.push_back(&ch);
    for (int id : m_ended) {
        m_workers[id].join();
        m_workers.erase(id);
    }
    m_ended.clear();
    if (static_cast<size_t>(m_available) < m_ready.size() &&
        static_cast<int>(m_workers.size()) < m_limits.threads) {
        int id = ++m_nextWorker;
        ++m_available;
        m_workers[id] = std::thread(&CCctvGateway::Work, this, id);
    }
    m_workWake.notify_one();
}

// A repeat of the movement still waiting at the end of the queue joins it.
void CCctvGateway::Enqueue(Channel& ch, Item item) {
    if (item.action.kind == CctvAction::Stop) {
        EnqueueStop(ch, std::move(item));
        return;
    }
    if (!ch.queue.empty()) {
        Item& tail = ch.queue.back();
        const CctvAction& a = tail.action;
        const CctvAction& b = item.action;
        if (a.kind == CctvAction::Move && b.kind == CctvAction::Move && a.camera == b.camera && a.type == b.type &&
            a.step == b.step) {
            tail.seqs.insert(tail.seqs.end(), item.seqs.begin(), item.seqs.end());
            tail.fresh = item.fresh;
            return;
        }
    }
    if (m_closing || ch.queue.size() >= ch.capacity) {
        ReportLater(item, CctvActionResult{CctvResult::QueueFull,
                                           m_closing ? "the gateway is shutting down"
                                                        : "queue of " + std::to_string(ch.capacity) + " is full",
                                           0});
        return;
    }
    ch.queue.push_back(std::move(item));
    MakeReady(ch);
}

// A stop is never refused: when the camera's last waiting item is a stop
// already, it takes this one in, so the stops waiting are at most one per
// camera of the channel.
void CCctvGateway::EnqueueStop(Channel& ch, Item item) {
    ch.retries.erase(item.action.camera);
    for (auto it = ch.queue.rbegin(); it != ch.queue.rend(); ++it) {
        if (it->action.camera != item.action.camera) continue;
        if (it->action.kind == CctvAction::Stop) {
            it->seqs.insert(it->seqs.end(), item.seqs.begin(), item.seqs.end());
            return;
        }
        break;
    }
    ch.queue.push_back(std::move(item));
    MakeReady(ch);
}

void CCctvGateway::Submit(CctvAction action, int mouse, unsigned long long seq) {
    action.device = DeviceFor(action.camera);
    if (action.device == nullptr) return;
    Decision decision{action, mouse, {seq}, Clock::now(), t_holder, 0, ""};
    CctvActionResult refused;
    if (HandToDecider(decision, &refused)) return;
    Report(Item{action, {seq}, decision.fresh, nullptr}, refused);
}

bool CCctvGateway::WaitForDecisions(Clock::time_point until) {
    std::unique_lock<std::mutex> hold(m_decider->lock);
    const unsigned long long target = m_decider->handed;
    return m_decider->wake.wait_until(hold, until, [&] {
        return m_decider->decided >= target || m_decider->gateway == nullptr;
    });
}

void CCctvGateway::LogIn(int level) {
    std::lock_guard<std::mutex> hold(m_decider->lock);
    m_decider->level = level;
}

// A stop is never refused: while the queue is full it joins the camera's
// last waiting action when that is the same stop, so those beyond the
// bound are at most one per camera and movement.
bool CCctvGateway::HandToDecider(Decision decision, CctvActionResult* refused) {
    const CctvAction& a = decision.action;
    std::lock_guard<std::mutex> hold(m_decider->lock);
    std::deque<Decision>& queue = m_decider->queue;
    if (m_decider->closing) {
        *refused = CctvActionResult{CctvResult::Cancelled, "the gateway has shut down", 0};
        return false;
    }
    decision.level = m_decider->level;
    if (queue.size() >= kDecisionsWaiting) {
        *refused = CctvActionResult{CctvResult::QueueFull,
                                    std::to_string(kDecisionsWaiting) + " commands wait for the PTZ hold decision", 0};
        if (!decision.Stops()) return false;
        for (auto it = queue.rbegin(); it != queue.rend(); ++it) {
            if (it->action.camera != a.camera) continue;
            if (it->action.kind == a.kind && it->action.type == a.type && it->mouse == decision.mouse) {
                it->seqs.push_back(decision.seqs.front());
                return true;
            }
            break;
        }
    }
    queue.push_back(std::move(decision));
    ++m_decider->handed;
    m_decider->wake.notify_all();
    return true;
}

// The decider's thread: one action at a time, in the order they came, its
// hold asked of the model with no lock of the gateway's held. Once the
// gateway lets go of it, it touches nothing of the gateway, which may be gone.
void CCctvGateway::Decide(std::shared_ptr<Decider> decider, std::shared_ptr<CCctvPtzHolds> ptz) {
    std::unique_lock<std::mutex> hold(decider->lock);
    for (;;) {
        decider->wake.wait(hold, [&] { return decider->closing || !decider->queue.empty(); });
        if (decider->queue.empty() || decider->gateway == nullptr) break;
        decider->current = std::move(decider->queue.front());
        decider->queue.pop_front();
        decider->claiming = true;
        hold.unlock();
        // only this thread sets the level, so each claim has its action's
        ptz->LogIn(decider->current.level);
        CctvPtzVerdict verdict = ptz->Claim(decider->current.action, decider->current.mouse);
        hold.lock();
        decider->claiming = false;
        decider->wake.notify_all();
        CCctvGateway* gateway = decider->gateway;
        if (gateway == nullptr) break;  // the shutdown gave it its outcome
        Decision decision = std::move(decider->current);
        decider->deciding = true;
        hold.unlock();
        gateway->Decided(decision, verdict);
        hold.lock();
        decider->deciding = false;
        ++decider->decided;
        decider->wake.notify_all();
    }
}

// What the action does with the hold's verdict.
void CCctvGateway::Decided(const Decision& decision, const CctvPtzVerdict& ptz) {
    const CctvAction& action = decision.action;
    const int mouse = decision.mouse;
    Item item{action, decision.seqs, decision.fresh, nullptr};
    bool stopHeld = false;  // a stop of held movements came while it waited
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_shutdown) {
            ReportLater(item, CctvActionResult{CctvResult::Cancelled, "the gateway has shut down", 0});
        } else if (action.kind == CctvAction::Switch) {
            ReportLater(item, CctvActionResult{CctvResult::RecordedOnly, "no driver switches pictures", 0});
        } else if (action.kind == CctvAction::Move && mouse != 0 && mouse != 1) {
            ReportLater(item, CctvActionResult{CctvResult::NotSupported,
                                               "mouse state " + std::to_string(mouse) + " (1 starts, 0 stops)", 0});
        } else if (action.kind == CctvAction::Preset && action.preset < 1) {
            ReportLater(item, CctvActionResult{CctvResult::NotSupported,
                                               "preset " + std::to_string(action.preset) + " (presets start at 1)", 0});
        } else if (ptz.kind == CctvPtzVerdict::Refused) {
            // another desk moves the camera: nothing of ours goes to it, and
            // no stop of ours ends that desk's movement later
            m_holds.erase(action.camera);
            m_moving.erase(action.camera);
            item.heldBy = std::make_shared<const CctvPtzHoldRow>(ptz.other);
            ReportLater(item, CctvActionResult{CctvResult::Refused, CctvPtzHeldReason(ptz.other), 0});
        } else {
            if (ptz.kind == CctvPtzVerdict::TakenOver) StopTakenOver(action, ptz.other);
            if (action.kind == CctvAction::Move && mouse == 0) {
                item.action.kind = CctvAction::Stop;
                m_holds.erase(action.camera);
                m_moving.erase(action.camera);
            } else if (action.kind == CctvAction::Move) {
                m_holds[action.camera] = Hold{action, decision.fresh, decision.holder};
                m_moving[action.camera] = action;
                if (!decision.stopAfter.empty()) stopHeld = true;
            } else {
                // a preset or a scan takes the camera out of a held movement
                m_holds.erase(action.camera);
                m_moving.erase(action.camera);
            }
            Channel& ch = ChannelFor(*action.device);
            // a new command makes an older stop that did not arrive pointless
            if (item.action.kind != CctvAction::Stop) ch.retries.erase(action.camera);
            Enqueue(ch, std::move(item));
            if (stopHeld) {
                StopHeld(action.camera, m_holds[action.camera], decision.stopAfter.c_str());
                m_holds.erase(action.camera);
            }
        }
    }
    FlushReports();
}

// Under m_lock: a stop of its own, with a journal line that says why.
void CCctvGateway::StopHeld(const std::string& camera, const Hold& hold, const char* why) {
    unsigned long long seq = NextSeq();
    if (m_journal) {
        m_journal("\"op\":\"Stop\",\"camera\":" + CctvJsonString(camera) + ",\"type\":" +
                  std::to_string(hold.action.type) + ",\"cause\":" + CctvJsonString(why) + ",\"seq\":" +
                  std::to_string(seq));
    }
    Item item{hold.action, {seq}, Clock::now(), nullptr};
    item.action.kind = CctvAction::Stop;
    m_moving.erase(camera);
    Enqueue(ChannelFor(*hold.action.device), std::move(item));
}

// Under m_lock: the movement of the desk taken over from ends before the
// new desk's command goes.
void CCctvGateway::StopTakenOver(const CctvAction& action, const CctvPtzHoldRow& from) {
    CctvAction stop = action;
    stop.kind = CctvAction::Stop;
    stop.type = from.moveType != 0 ? from.moveType : 1;
    m_holds.erase(action.camera);
    const std::string why = "taken over from " + from.desk + " (PTZ level " + std::to_string(from.level) + ")";
    StopHeld(action.camera, Hold{stop, Clock::now(), ""}, why.c_str());
}

void CCctvGateway::StopMoving(const char* why, const std::string* holder) {
    {
        // a held movement still waiting for its decision is stopped once it goes
        std::lock_guard<std::mutex> hold(m_decider->lock);
        auto mark = [&](Decision& d) {
            if (holder == nullptr || d.holder == *holder) d.stopAfter = why;
        };
        for (Decision& d : m_decider->queue) mark(d);
        if (m_decider->claiming) mark(m_decider->current);
    }
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (auto it = m_holds.begin(); it != m_holds.end();) {
            if (holder != nullptr && it->second.holder != *holder) {
                ++it;
                continue;
            }
            StopHeld(it->first, it->second, why);
            it = m_holds.erase(it);
        }
    }
    FlushReports();
}

// A stop that found its device unreachable is tried again, later each
// time, until it arrives or a new command for the camera makes it moot.
void CCctvGateway::AfterStop(Channel& ch, const Item& item, const CctvActionResult& result) {
    bool lost = result.result == CctvResult::NotReachable || result.result == CctvResult::TimedOut;
    if (!lost || m_closing) return;
    auto it = ch.retries.find(item.action.camera);
    if (it == ch.retries.end()) {
        StopRetry r{item.action, Clock::now() + m_stopRetry, m_stopRetry, 1};
        ch.retries[item.action.camera] = r;
        return;
    }
    StopRetry& r = it->second;
    if (++r.tries > kStopTries) {
        ch.retries.erase(it);
        return;
    }
    r.wait = std::min(r.wait * 2, m_stopRetry * 4);
    r.due = Clock::now() + r.wait;
}

// Under m_lock: the stop of a camera once more, with its journal line.
CCctvGateway::Item CCctvGateway::StopAgain(const std::string& camera, const CctvAction& action) {
    unsigned long long seq = NextSeq();
    if (m_journal) {
        m_journal("\"op\":\"Stop\",\"camera\":" + CctvJsonString(camera) + ",\"type\":" +
                  std::to_string(action.type) + ",\"cause\":\"the last stop did not reach the device\",\"seq\":" +
                  std::to_string(seq));
    }
    Item item{action, {seq}, Clock::now(), nullptr};
    item.action.kind = CctvAction::Stop;
    return item;
}

void CCctvGateway::RetryStops(Clock::time_point now) {
    for (auto& c : m_channels) {
        Channel& ch = *c.second;
        for (auto it = ch.retries.begin(); it != ch.retries.end();) {
            StopRetry& r = it->second;
            bool waiting = false;
            for (const Item& q : ch.queue) waiting = waiting || (q.action.kind == CctvAction::Stop && q.action.camera == it->first);
            if (now < r.due || waiting || (ch.busy && ch.busyAction.camera == it->first)) {
                ++it;
                continue;
            }
            r.due = Clock::time_point::max();  // AfterStop sets the next one if this fails too
            ch.queue.push_back(StopAgain(it->first, r.action));
            MakeReady(ch);
            ++it;
        }
    }
}

void CCctvGateway::Watch() {
    std::unique_lock<std::mutex> hold(m_lock);
    Clock::time_point nextLook = Clock::now() + std::chrono::seconds(1);
    while (!m_shutdown) {
        m_watchWake.wait_for(hold, std::chrono::milliseconds(50));
        if (m_shutdown) break;
        Clock::time_point now = Clock::now();
        for (auto it = m_holds.begin(); it != m_holds.end();) {
            if (now - it->second.last >= m_holdLimit) {
                StopHeld(it->first, it->second, "no repeat of the held button");
                it = m_holds.erase(it);
            } else {
                ++it;
            }
        }
        RetryStops(now);
        if (now >= nextLook) {
            nextLook = now + std::chrono::seconds(1);
            int hangups = g_hangups;
            bool hangup = hangups != m_hangups;
            m_hangups = hangups;
            hold.unlock();
            if (FilesChanged() || hangup) Reload();
            hold.lock();
            if (m_shutdown) break;
        }
        if (!m_pendingReports.empty()) {
            hold.unlock();
            FlushReports();
            hold.lock();
        }
    }
}

// A move, preset or scan that waited in the queue longer than a held
// movement lasts would arrive after the dispatcher let go: it is dropped.
bool CCctvGateway::Stale(const Item& item, Clock::time_point now, std::string* why) const {
    if (item.action.kind == CctvAction::Stop) return false;
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - item.fresh);
    if (waited <= m_holdLimit) return false;
    *why = "waited " + std::to_string(waited.count()) + " ms for the device, longer than a hold lasts (" +
           std::to_string(m_holdLimit.count()) + " ms); not sent late";
    return true;
}

// Each worker serves one item of a ready channel at a time, so a channel's
// items go in order and its driver is used by one thread at a time; a
// worker with nothing to do for the idle time ends.
void CCctvGateway::Work(int id) {
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        if (m_ready.empty()) {
            if (m_closing) break;
            bool woken = m_workWake.wait_for(hold, std::chrono::milliseconds(m_limits.idleMs),
                                             [this] { return !m_ready.empty() || m_closing; });
            if (!woken) break;
            continue;
        }
        Channel* ch = m_ready.front();
        m_ready.pop_front();
        ch->ready = false;
        if (ch->queue.empty()) continue;  // the shutdown dropped what it waited with
        Item item = std::move(ch->queue.front());
        ch->queue.pop_front();
        std::string why;
        if (!m_exitLate && Stale(item, Clock::now(), &why)) {
            ReportLater(item, CctvActionResult{CctvResult::Cancelled, why, 0});
            MakeReady(*ch);
            continue;
        }
        --m_available;
        RenewDriver(*ch, item);
        ch->busy = true;
        ch->busyAction = item.action;
        ch->cancel = m_exitLate;
        hold.unlock();
        FlushReports();
        CctvActionResult result;
        const std::string& device = item.action.device->name;
        // a stop is tried whatever the wait: it is one request, and it matters
        if (item.action.kind == CctvAction::Stop || m_auth->MayAsk(device, &result)) {
            try {
                result = ch->driver->Perform(item.action, ch->cancel);
            } catch (const std::exception& e) {
                result = CctvActionResult{CctvResult::Refused, std::string("driver failed: ") + e.what(), 0};
            }
            if (!ch->cancel) m_auth->Answered(device, result);
        }
        if (ch->cancel && result.result != CctvResult::Done) {
            result = CctvActionResult{CctvResult::Cancelled, m_exitLate ? "the host's exit could not wait longer"
                                                                        : "the gateway shut down before the reply",
                                      0};
        }
        Report(item, result);
        hold.lock();
        ++m_available;
        ch->busy = false;
        if (item.action.kind == CctvAction::Stop) AfterStop(*ch, item, result);
        MakeReady(*ch);
    }
    // ends holding the lock: whoever joins it from m_ended waits for no lock
    --m_available;
    if (!m_closing) m_ended.push_back(id);
    m_workerEnded.notify_all();
}

// The host's exit waits for the last stops up to its limit; then whatever
// is still running is cancelled (and named on standard error), and the
// workers end at once, as every request looks at its cancel flag.
void CCctvGateway::WaitForWorkers(Clock::time_point until) {
    std::unique_lock<std::mutex> hold(m_lock);
    auto working = [this] {
        if (!m_ready.empty()) return true;
        for (auto& c : m_channels) {
            if (c.second->busy) return true;
        }
        return false;
    };
    while (working() && Clock::now() < until) m_workerEnded.wait_until(hold, until);
    if (working()) {
        m_exitLate = true;
        std::string held;
        for (auto& c : m_channels) {
            Channel& ch = *c.second;
            if (ch.busy || !ch.queue.empty()) held += (held.empty() ? "" : ", ") + ch.device;
            ch.cancel = true;
        }
        std::fprintf(stderr, "zevra: the CCTV gateway's last stops took longer than %d ms; cancelled at: %s\n",
                     m_limits.exitMs, held.c_str());
    }
    std::map<int, std::thread> workers;
    workers.swap(m_workers);
    m_ended.clear();
    hold.unlock();
    for (auto& w : workers) w.second.join();
}

// The decider takes nothing more and decides the stops still waiting, by
// until; then what is left is cancelled. A decider still in a model call
// then is left to end on its own (its holds end by themselves): it keeps
// the hold decider alive, not the gateway.
bool CCctvGateway::CloseDecider(Clock::time_point until) {
    std::unique_lock<std::mutex> hold(m_decider->lock);
    if (m_decider->closing) return true;  // closed before
    std::deque<Decision> stops;
    for (Decision& d : m_decider->queue) {
        if (d.Stops()) {
            stops.push_back(std::move(d));
        } else {
            CancelDecision(d);
        }
    }
    m_decider->queue.swap(stops);
    m_decider->closing = true;
    m_decider->wake.notify_all();
    m_decider->wake.wait_until(hold, until, [this] {
        return m_decider->queue.empty() && !m_decider->claiming && !m_decider->deciding;
    });
    for (const Decision& d : m_decider->queue) CancelDecision(d);
    m_decider->queue.clear();
    if (m_decider->claiming) CancelDecision(m_decider->current);
    m_decider->gateway = nullptr;
    // a verdict being carried out is short: no model call
    m_decider->wake.wait(hold, [this] { return !m_decider->deciding; });
    const bool done = !m_decider->claiming;
    hold.unlock();
    FlushReports();
    if (!m_decider->thread.joinable()) return done;
    if (done) {
        m_decider->thread.join();
    } else {
        m_decider->thread.detach();
        std::fprintf(stderr, "zevra: the PTZ hold decision waited for the model longer than the exit allows (%d ms); "
                     "its holds end by themselves\n", m_limits.exitMs);
    }
    return done;
}

void CCctvGateway::CancelDecision(const Decision& d) {
    std::lock_guard<std::mutex> hold(m_lock);
    ReportLater(Item{d.action, d.seqs, d.fresh, nullptr},
                CctvActionResult{CctvResult::Cancelled, "the gateway shut down", 0});
}

void CCctvGateway::Shutdown() {
    // the stops still waiting for their decision have half the exit's time,
    // the devices the rest
    const Clock::time_point start = Clock::now();
    const Clock::time_point until = start + std::chrono::milliseconds(m_limits.exitMs);
    const bool decided = CloseDecider(start + (until - start) / 2);
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_shutdown) return;
        m_shutdown = true;
        m_watchWake.notify_all();
    }
    if (m_watchdog.joinable()) m_watchdog.join();
    {
        Board& b = TheBoard();
        std::lock_guard<std::mutex> hold(b.gatewaysLock);
        b.gateways.erase(this);
    }
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // what has not been sent is dropped; the stops that are queued stay
        for (auto& c : m_channels) {
            Channel& ch = *c.second;
            std::deque<Item> kept;
            for (Item& item : ch.queue) {
                if (item.action.kind == CctvAction::Stop) {
                    kept.push_back(std::move(item));
                } else {
                    ReportLater(item, CctvActionResult{CctvResult::Cancelled, "the gateway shut down", 0});
                }
            }
            ch.queue.swap(kept);
            if (ch.busy && ch.busyAction.kind != CctvAction::Stop) ch.cancel = true;
        }
        // a picture being fetched ends at once; its client outlives the gateway
        for (auto& p : m_pictureClients) {
            std::lock_guard<std::mutex> hold(p.second->lock);
            p.second->closed = true;
            if (p.second->current != nullptr) *p.second->current = true;
        }
        m_pictureClients.clear();
        for (auto& h : m_holds) StopHeld(h.first, h.second, "the panel closed");
        m_holds.clear();
        std::map<std::string, CctvAction> moving;
        moving.swap(m_moving);
        for (auto& m : moving) StopHeld(m.first, Hold{m.second, Clock::now(), ""}, "the panel closed");
        // a stop still owed to a device gets its last try
        for (auto& c : m_channels) {
            Channel& ch = *c.second;
            std::map<std::string, StopRetry> retries;
            retries.swap(ch.retries);
            for (auto& r : retries) EnqueueStop(ch, StopAgain(r.first, r.second.action));
        }
        m_closing = true;
        m_workWake.notify_all();
    }
    FlushReports();
    WaitForWorkers(until);
    FlushReports();
    m_channels.clear();
    // the next desk need not wait for this one's holds to end (a model
    // that does not answer keeps them until they end)
    if (decided) m_ptz->ReleaseAll();
}

// Call with m_lock held. It only stores the result, since the journal and the listeners should not
// run under that lock; a FlushReports must follow.
void CCctvGateway::ReportLater(const Item& item, const CctvActionResult& result) {
    m_pendingReports.emplace_back(item, result);
}

void CCctvGateway::FlushReports() {
    std::vector<std::pair<Item, CctvActionResult>> reports;
    {
        // Takes the whole list in one step, so two threads flushing at once never report an item
        // twice.
        std::lock_guard<std::mutex> hold(m_lock);
        reports.swap(m_pendingReports);
    }
    for (auto& r : reports) Report(r.first, r.second);
}

// One outcome line per sequence number, then the board.
void CCctvGateway::Report(const Item& item, const CctvActionResult& result) {
    const char* text = CctvResultText(result.result);
    bool timed = (result.result == CctvResult::Done || result.result == CctvResult::Refused) && !item.heldBy;
    for (unsigned long long seq : item.seqs) {
        if (!m_journal) break;
        std::string fields = "\"op\":\"Outcome\",\"seq\":" + std::to_string(seq) +
                             ",\"camera\":" + CctvJsonString(item.action.camera) + ",\"action\":\"" +
                             item.action.OpName() + "\",\"result\":\"" + text + "\"";
        if (timed) fields += ",\"replyMs\":" + std::to_string(result.replyMs);
        if (!result.reason.empty()) fields += ",\"reason\":" + CctvJsonUtf8(result.reason);
        if (item.heldBy) {
            fields += ",\"holder\":" + CctvJsonString(item.heldBy->desk) +
                      ",\"holderLevel\":" + std::to_string(item.heldBy->level) +
                      ",\"holdUntil\":\"" + CctvOutcomeTimeText(item.heldBy->untilMs) + "\"";
        }
        m_journal(fields);
    }
    CctvOutcome outcome;
    outcome.camera = item.action.camera;
    outcome.action = item.action.OpName();
    outcome.seq = item.seqs.empty() ? 0 : item.seqs.back();
    outcome.result = text;
    outcome.reason = CctvReasonForPanel(result.reason, item.action.device);
    outcome.replyMs = result.replyMs;
    outcome.atMs = NowUnixMs();
    if (item.heldBy) {
        outcome.heldBy = item.heldBy->desk;
        outcome.heldLevel = item.heldBy->level;
        outcome.heldUntilMs = item.heldBy->untilMs;
    }
    Publish(outcome);
}

namespace {
std::mutex& RegistryProblemsGuard() {
    static std::mutex* guard = new std::mutex();
    return *guard;
}
bool g_registryProblemsUnsaid = false;  // under RegistryProblemsGuard()
}  // namespace

void CctvLeaveRegistryProblemsUnsaid() {
    std::lock_guard<std::mutex> hold(RegistryProblemsGuard());
    g_registryProblemsUnsaid = true;
}

std::unique_ptr<CCctvGateway> CctvOpenGateway(const std::string& root, CCctvGateway::JournalWriter journal) {
    auto registry = std::make_unique<CCctvRegistry>();
    registry->Load(root);
    // said once per process and file: --check builds more than one plug-in object
    static auto* said = new std::set<std::string>();
    if (registry->HasDrivers()) TakeHangups();
    std::lock_guard<std::mutex> hold(RegistryProblemsGuard());
    if (g_registryProblemsUnsaid || !said->insert(registry->Path()).second) {
        return registry->HasDrivers() ? std::make_unique<CCctvGateway>(std::move(registry), journal) : nullptr;
    }
    for (const CctvRegistryProblem& p : registry->Problems()) {
        std::fprintf(stderr, "%s %s:%d: %s\n", p.fail ? "FAIL" : "WARN", p.file.c_str(), p.line, p.text.c_str());
    }
    if (!registry->HasDrivers()) return nullptr;
    return std::make_unique<CCctvGateway>(std::move(registry), journal);
}
