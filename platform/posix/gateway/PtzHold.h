// Who moves a camera when several desks steer it: one desk holds a camera's
// movement at a time, from its first command until a set time after its last
// one or until it lets go; a desk of a higher priority takes the hold over,
// one of a lower or equal priority is refused while it lasts. The hold lives
// in the model (TB5017_CCTVPTZHOLD) so that every host sees it; a model
// without that table has the hosts decide each on its own.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/CctvGateway.h"
#include "platform/posix/gateway/CctvDriver.h"
#include "platform/posix/gateway/PtzSettings.h"

// One row of the hold table.
struct CctvPtzHoldRow {
    std::string camera;
    std::string holder;    // the holding gateway (host, process and instance)
    std::string desk;      // its desk's name (GBK, from zevraUi.ini)
    int level = 0;         // the PTZ level of its last command
    int rank = 0;          // that level's rank when the hold was written
    int moveType = 0;      // the movement it has going (PTZ type), 0 for none
    long long untilMs = 0; // the hold's end, ms since 1970 on the store's clock
    std::string previous;  // the holder it took the camera over from, or ""
};

// Where the holds are kept: the model table, or this process alone. Each
// write is one statement that succeeds only on the row as it was read.
class IPtzHoldStore {
public:
    virtual ~IPtzHoldStore() = default;
    // The camera's row (*found false when there is none) and the store's
    // clock; false with *error on failure.
    virtual bool Read(const std::string& camera, CctvPtzHoldRow* row, bool* found, long long* nowMs,
                      std::string* error) = 0;
    // Writes row: as a new row when expected is null (0 when another desk
    // inserted one first), else over the row expected (0 when it changed
    // meanwhile). -1 on error.
    virtual int Write(const CctvPtzHoldRow& row, const CctvPtzHoldRow* expected, std::string* error) = 0;
    // Deletes the holder's row of camera ("" for all of its rows).
    virtual int Release(const std::string& camera, const std::string& holder, std::string* error) = 0;
    // The rows of holds that have not ended, and the store's clock.
    virtual bool List(std::vector<CctvPtzHoldRow>* rows, long long* nowMs, std::string* error) = 0;
};

// The model's hold table through the process's database connection.
std::unique_ptr<IPtzHoldStore> CctvModelHoldStore();
// Holds of this process alone, on its real-time clock.
std::unique_ptr<IPtzHoldStore> CctvLocalHoldStore();
// True when error says the model has no hold table.
bool CctvHoldTableMissing(const std::string& error);

// What a command may do about the camera's hold.
struct CctvPtzVerdict {
    enum Kind { Free, Held, TakenOver, Refused };
    Kind kind = Free;          // Free: the command needs no hold (a switch, a scan stop)
    CctvPtzHoldRow other;      // TakenOver: the desk taken over from; Refused: the holder
    // Held and TakenOver: from when until when the desk holds the camera,
    // on the store's clock.
    long long fromMs = 0;
    long long untilMs = 0;
};

// The hold decisions of one gateway: its desk's identity, the level of the
// last log-in, the store (the model's, or its own once the model has none).
class CCctvPtzHolds {
public:
    // The desks' names come from cfg/zevraUi.ini under QXROOT; store: null
    // for the model's.
    explicit CCctvPtzHolds(CctvPtzSettings settings, std::unique_ptr<IPtzHoldStore> store = nullptr);
    ~CCctvPtzHolds();
    CCctvPtzHolds(const CCctvPtzHolds&) = delete;
    CCctvPtzHolds& operator=(const CCctvPtzHolds&) = delete;

    // The PTZ level the desk logged in with for the commands that follow.
    void LogIn(int level);
    // Decides an action of the desk (mouse: the camera selection's mode);
    // the hold is taken, refreshed or taken over as it says.
    CctvPtzVerdict Claim(const CctvAction& action, int mouse);
    // Lets go of the camera; true when the desk held it.
    bool Release(const std::string& camera);
    // Lets go of every camera the desk holds and takes none from then on
    // (the gateway has shut down).
    void ReleaseAll();
    // The holds that have not ended; *nowMs the store's clock.
    std::vector<CctvPtzHoldRow> Current(long long* nowMs);
    // Called with each camera that another desk holds whenever the panel
    // reads the holds (after the change notices), so that the gateway
    // forgets a movement of its own that such a desk took over and sends no
    // stop of its own for it later. Set once, before the gateway's threads.
    void OnHeldElsewhere(std::function<void(const std::string& camera)> forget) { m_heldElsewhere = std::move(forget); }
    void NoteHeldElsewhere(const std::vector<CctvPtzHoldRow>& rows);

    const std::string& Holder() const { return m_holder; }
    // For a registry read again: the next claims use these.
    void SetSettings(const CctvPtzSettings& settings);

private:
    IPtzHoldStore& Local();
    // A failed store call: the model's table missing (said once, then this
    // process decides alone) or the model away (decided alone meanwhile).
    void StoreFailed(const std::string& error);
    void StoreWorked();
    std::string DeskName(int level);
    CctvPtzVerdict ClaimIn(IPtzHoldStore& store, const CctvPtzHoldRow& mine, bool* failed, std::string* error);

    CctvPtzSettings m_settings;
    std::string m_holder;
    std::mutex m_lock;  // the level, the names and the store's state
    int m_level = 0;
    std::vector<std::pair<int, std::string>> m_deskNames;  // by level, as read
    std::unique_ptr<IPtzHoldStore> m_store;
    std::unique_ptr<IPtzHoldStore> m_local;  // when the model cannot be used
    bool m_tableMissing = false;
    bool m_storeFailing = false;
    bool m_closed = false;
    std::chrono::steady_clock::time_point m_retryAt;  // of the model, while it fails
    std::function<void(const std::string& camera)> m_heldElsewhere;
};

// The reason of a refusal: "held by DESK (PTZ level N) until HH:MM:SS".
std::string CctvPtzHeldReason(const CctvPtzHoldRow& row);
