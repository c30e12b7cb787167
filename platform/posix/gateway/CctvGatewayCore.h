// The gateway behind CScdCsi: one bounded queue per channel (an ONVIF
// device, a serial device server) served in order by a bounded pool of
// worker threads, a watchdog that stops a camera whose held button stopped
// repeating and sends again a stop that did not arrive, and the outcome of
// each action in the journal and on the process's outcome board.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/gateway/CctvAuthBackoff.h"
#include "platform/posix/gateway/CctvDriver.h"
#include "platform/posix/gateway/CctvRegistry.h"
#include "platform/posix/gateway/PtzHold.h"

// The reason with the device's host (and a port after it) replaced by
// "the device", for what the panel shows.
std::string CctvWithoutAddress(const std::string& reason, const CctvDevice& device);

// A JSON string literal of bytes, the module's GBK text among them (bytes
// from 0x7f on as \u00XX, so that a reader gets every byte back).
std::string CctvJsonString(const std::string& text);
// A JSON string literal of UTF-8 text (a device's reason): UTF-8 as it is,
// a byte that is not part of UTF-8 as U+FFFD.
std::string CctvJsonUtf8(const std::string& text);

// Text for a page: control characters as blanks, bidirectional marks,
// embeddings, overrides and isolates dropped, bytes that are not UTF-8 as
// U+FFFD, at most maxBytes bytes (whole characters).
std::string CctvCleanText(const std::string& text, size_t maxBytes);
// A reason as the panel may show it: without the device's address (when
// device is given), cleaned for the page, at most 300 bytes.
std::string CctvReasonForPanel(const std::string& reason, const CctvDevice* device);

class CCctvGateway {
public:
    using DriverFactory = std::function<std::unique_ptr<CCctvDriver>(const CctvDevice&)>;
    // Appends one journal line of the given JSON fields (the writer adds the
    // time and the process id); safe from several threads.
    using JournalWriter = std::function<void(const std::string& fields)>;

    // journal: takes the outcome and stop lines (empty for none).
    // holdStore: where the PTZ holds are kept (null: the model's table).
    CCctvGateway(std::unique_ptr<CCctvRegistry> registry, JournalWriter journal,
                 DriverFactory factory = CctvMakeDriver, std::unique_ptr<IPtzHoldStore> holdStore = nullptr);
    ~CCctvGateway();
    CCctvGateway(const CCctvGateway&) = delete;
    CCctvGateway& operator=(const CCctvGateway&) = delete;

    // The camera's device; null when the journal alone takes it. A device
    // stays valid for the gateway's life, through reloads of the registry.
    const CctvDevice* DeviceFor(const std::string& camera) const;
    // Reads the registry and the password file again: what is sent from
    // now on uses them, and every wait after refused credentials ends. The
    // watchdog calls it when either file changed and on SIGHUP.
    void Reload();
    // A new sequence number for an action's journal line (never 0).
    static unsigned long long NextSeq();

    // The PTZ level the desk logged in with, for the holds of the actions
    // that follow.
    void LogIn(int level);
    CCctvPtzHolds& PtzHolds() { return *m_ptz; }
    // Waits until what was handed over so far is decided, or until.
    bool WaitForDecisions(std::chrono::steady_clock::time_point until);

    // Hands over an action whose journal line (with seq) is written. Never
    // waits for a device nor for the model: the camera's hold is decided on
    // the gateway's own thread, in the order the actions came. mouse is the
    // mode byte of the camera selection.
    void Submit(CctvAction action, int mouse, unsigned long long seq);
    // Stops every camera a held button has moving (queued, not waited for);
    // with a holder, only those its buttons hold.
    void StopMoving(const char* why, const std::string* holder = nullptr);
    // Stops every moving camera, drops what is still queued ("cancelled"),
    // and ends every thread. Called by the destructor.
    void Shutdown();

    // The camera's picture client: a driver of its own per device, apart
    // from the action queue; null when the camera's device gives no
    // pictures. It stays valid after the gateway is gone.
    struct PictureClient {
        std::timed_mutex busy;  // one fetch at a time
        std::unique_ptr<CCctvDriver> driver;
        CctvDevice device;
        std::mutex lock;                 // guards closed and current
        bool closed = false;             // the gateway has shut down
        CctvCancel* current = nullptr;   // the cancel of the fetch in progress
        std::shared_ptr<CCctvAuthBackoff> auth;  // the gateway's, shared with its actions
    };
    std::shared_ptr<PictureClient> PictureClientFor(const std::string& camera);

    // How long a held movement lasts without a repeat (1000 ms); a move,
    // preset or scan that waited longer in its queue is dropped, not sent late.
    void SetHoldLimit(std::chrono::milliseconds limit) { m_holdLimit = limit; }
    // The first wait before a stop that failed is sent again (500 ms; it
    // doubles up to 4 times this).
    void SetStopRetry(std::chrono::milliseconds first) { m_stopRetry = first; }
    // Worker threads now running (for the tests and the benchmarks).
    int WorkerCount();

private:
    using Clock = std::chrono::steady_clock;
    struct Item {
        CctvAction action;
        std::vector<unsigned long long> seqs;  // repeats joined into one request
        Clock::time_point fresh;               // when it (or its last repeat) was queued
        std::shared_ptr<const CctvPtzHoldRow> heldBy;  // refused: the desk that holds the camera
    };
    // An action waiting for its hold decision, with what the caller's
    // thread gave it.
    struct Decision {
        CctvAction action;
        int mouse = 0;
        std::vector<unsigned long long> seqs;  // stops of one camera joined while the queue is full
        Clock::time_point fresh;               // when the caller handed it over
        std::string holder;                    // the page whose button it is
        int level = 0;                         // the PTZ level logged in with
        std::string stopAfter;                 // a stop of held movements came after it: why
        bool Stops() const { return action.kind == CctvAction::Stop || (action.kind == CctvAction::Move && mouse == 0); }
    };
    // The decider's queue and thread, shared with that thread: one left in
    // a model call past the exit's time touches nothing of the gateway.
    struct Decider {
        std::mutex lock;
        std::condition_variable wake;
        std::deque<Decision> queue;
        bool closing = false;   // takes nothing more; ends once the queue is empty
        bool claiming = false;  // the thread is asking the model about current
        bool deciding = false;  // the thread is in the gateway with its verdict
        Decision current;
        CCctvGateway* gateway = nullptr;  // null once the gateway let go of it
        int level = 0;                    // of the last log-in
        unsigned long long handed = 0;    // decisions queued, and those carried out
        unsigned long long decided = 0;
        std::thread thread;
    };
    // A stop that did not reach its device, waiting to be sent again.
    struct StopRetry {
        CctvAction action;
        Clock::time_point due;
        std::chrono::milliseconds wait;
        int tries = 0;
    };
    struct Channel {
        std::string key;
        std::string device;  // the device's name, for the exit's log line
        std::unique_ptr<CCctvDriver> driver;
        size_t capacity = 8;
        std::deque<Item> queue;
        bool busy = false;     // a worker is performing one of its items
        bool ready = false;    // in m_ready
        CctvAction busyAction;
        CctvCancel cancel{false};
        std::map<std::string, StopRetry> retries;  // by camera
        int generation = 0;    // of the registry its driver was made from
    };
    struct Hold {
        CctvAction action;
        Clock::time_point last;
        std::string holder;  // the page whose button holds it
    };

    bool HandToDecider(Decision decision, CctvActionResult* refused);
    static void Decide(std::shared_ptr<Decider> decider, std::shared_ptr<CCctvPtzHolds> ptz);
    void Decided(const Decision& decision, const CctvPtzVerdict& ptz);
    bool CloseDecider(Clock::time_point until);      // false: left in a model call
    void CancelDecision(const Decision& d);
    Channel& ChannelFor(const CctvDevice& device);  // under m_lock
    void Enqueue(Channel& ch, Item item);            // under m_lock; may report queue full
    void EnqueueStop(Channel& ch, Item item);        // under m_lock; never refused
    void MakeReady(Channel& ch);                     // under m_lock: a worker will serve it
    void Work(int id);
    bool Stale(const Item& item, Clock::time_point now, std::string* why) const;
    void AfterStop(Channel& ch, const Item& item, const CctvActionResult& result);  // under m_lock
    void RetryStops(Clock::time_point now);          // under m_lock
    Item StopAgain(const std::string& camera, const CctvAction& action);  // under m_lock
    void Watch();
    void StopHeld(const std::string& camera, const Hold& hold, const char* why);  // under m_lock
    void WaitForWorkers(Clock::time_point until);
    void StopTakenOver(const CctvAction& action, const CctvPtzHoldRow& from);  // under m_lock
    void RenewDriver(Channel& ch, Item& item);       // under m_lock, after a reload
    bool FilesChanged();                             // the watchdog's thread only
    void Report(const Item& item, const CctvActionResult& result);
    void ReportLater(const Item& item, const CctvActionResult& result);  // under m_lock
    void FlushReports();

    mutable std::mutex m_registryLock;  // guards m_registry (the pointer)
    std::unique_ptr<CCctvRegistry> m_registry;
    std::vector<std::unique_ptr<CCctvRegistry>> m_retired;  // earlier ones: their devices stay valid
    CctvGatewayLimits m_limits;  // the first registry's
    int m_generation = 0;        // under m_lock: grows with each reload
    std::string m_fileStamps;    // of the registry and password files, when last looked at
    int m_hangups = 0;           // SIGHUPs seen
    std::shared_ptr<CCctvAuthBackoff> m_auth;
    JournalWriter m_journal;
    DriverFactory m_factory;
    std::chrono::milliseconds m_holdLimit{1000};
    std::chrono::milliseconds m_stopRetry{500};
    std::shared_ptr<CCctvPtzHolds> m_ptz;  // which desk moves a camera
    std::shared_ptr<Decider> m_decider;

    std::mutex m_lock;
    std::map<std::string, std::unique_ptr<Channel>> m_channels;
    std::deque<Channel*> m_ready;          // channels with work that no worker holds
    std::map<int, std::thread> m_workers;  // by id
    std::vector<int> m_ended;              // workers that ended on their own, to be joined
    int m_nextWorker = 0;
    int m_available = 0;                   // workers started or waiting, not yet holding work
    bool m_closing = false;                // workers end once nothing is ready
    bool m_exitLate = false;               // the exit's time is over: everything is cancelled
    std::condition_variable m_workWake;
    std::condition_variable m_workerEnded;
    std::map<std::string, Hold> m_holds;  // cameras moving on a held button
    std::map<std::string, CctvAction> m_moving;  // cameras last told to move, by camera
    std::vector<std::pair<Item, CctvActionResult>> m_pendingReports;
    std::map<std::string, std::shared_ptr<PictureClient>> m_pictureClients;  // by device name
    bool m_shutdown = false;
    std::condition_variable m_watchWake;
    std::thread m_watchdog;
};

// The gateway of <root>/cfg/cctvdevices.ini, its problems said on standard
// error; null when no camera has a driver.
std::unique_ptr<CCctvGateway> CctvOpenGateway(const std::string& root, CCctvGateway::JournalWriter journal);

// Leaves the registry's problems off standard error for the rest of the
// process: for a caller that reports them itself (the installation check).
void CctvLeaveRegistryProblemsUnsaid();
