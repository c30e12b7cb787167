// What the CCTV gateway behind CScdCsi tells the rest of the process: the
// last outcome of each camera that has a driver, a way to be told of each new
// one, and the stop of every camera a held button left moving.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

// What the panel may show of a camera (outcomes, pictures) names no device
// address and no credential: a reason that held the device's host has "the
// device" in its place.

// The outcome of one action sent to a camera (or refused before it was).
struct CctvOutcome {
    std::string camera;         // the camera's point code
    std::string action;         // "PTZ", "View", "Scan", "Switch" or "Stop"
    unsigned long long seq = 0; // the "seq" of the action's journal line
    // "done", "refused", "timed out", "not reachable", "authentication
    // failed", "queue full", "recorded only", "not supported" or
    // "cancelled" (still queued when the gateway shut down).
    std::string result;
    std::string reason;         // the device's reason or the cause; never a credential
    int replyMs = 0;            // the device's reply time ("done" and "refused")
    long long atMs = 0;         // when the outcome was known, ms since 1970 (UTC)
    unsigned long long serial = 0;  // grows with every outcome of the process
    // A command refused because another desk holds the camera: that desk's
    // name (GBK), PTZ level and the hold's end (ms since 1970); level -1
    // for every other outcome.
    std::string heldBy;
    int heldLevel = -1;
    long long heldUntilMs = 0;
};

// An outcome's time as "2026-12-25T05:41:09.123Z" (UTC, milliseconds).
std::string CctvOutcomeTimeText(long long atMs);

// True for the results that are not a failure ("done", "recorded only").
bool CctvOutcomeIsSuccess(const std::string& result);

// The last outcome of a camera; false when it has none.
bool CctvGateway_LastOutcome(const std::string& camera, CctvOutcome* outcome);
// The last outcome of every camera that has one.
std::vector<CctvOutcome> CctvGateway_LastOutcomes();
// The serial of the newest outcome (0 before the first).
unsigned long long CctvGateway_OutcomeSerial();
// Waits, at most ms, until the PTZ hold of every action handed over so far
// is decided (its refusal, if any, on the board); false when time ran out.
bool CctvGateway_WaitForHoldDecisions(int ms);

// Calls listener with each new outcome, on the thread that reached it (a
// gateway worker, or the caller of CScdCsi for "queue full" and "recorded
// only"). A listener must return quickly and must not call back into the
// gateway. Returns an id for CctvGateway_RemoveListener.
int CctvGateway_AddListener(std::function<void(const CctvOutcome&)> listener);
// Once it returns, the listener is not running and is not called again.
void CctvGateway_RemoveListener(int id);

// Stops every camera that a held button has moving, through every gateway
// of the process, without waiting for the devices (for the end of a panel
// session and the closing of the panel).
void CctvGateway_StopMoving(const char* why);

// Names the holder (a page of the panel) of the held movements that the
// calling thread starts from now on; "" for none.
void CctvGateway_SetHolder(const std::string& holder);
// Stops only the cameras that this holder's held buttons have moving (the
// end of one page), through every gateway of the process.
void CctvGateway_StopMovingOf(const std::string& holder, const char* why);

// A camera's PTZ hold (ptz_* of [gateway] in the device registry), as a desk's
// panel shows it.
struct CctvPtzHoldView {
    std::string camera;
    std::string desk;         // the holding desk's name (GBK)
    int level = 0;            // its PTZ level
    long long untilMs = 0;    // the hold's end, ms since 1970 on the model's clock
    long long remainingMs = 0;  // how long it lasts from now
    bool mine = false;        // this process's desk holds it
    bool takenFromMe = false; // another desk took it over from this process's desk
};
// The holds that have not ended, of every camera.
std::vector<CctvPtzHoldView> CctvGateway_PtzHolds();
// Lets go of the camera's hold when this process's desk has it; true then.
bool CctvGateway_ReleasePtz(const std::string& camera);
// A hold's end as "HH:MM:SS" in local time.
std::string CctvPtzClockText(long long ms);

// A camera's latest still picture, fetched from its device.
struct CctvPicture {
    // as an outcome's: "done", "refused" (larger than allowed, not a JPEG),
    // "timed out", "not reachable", "authentication failed", "not supported"
    std::string result;
    std::string reason;   // why it failed; never a credential or a device address
    std::string jpeg;     // the picture ("done")
    int replyMs = 0;
};

// True when the camera's device can give pictures (an ONVIF device of a
// gateway of the process).
bool CctvGateway_HasPictures(const std::string& camera);
// Fetches the camera's picture on the calling thread, within timeLimitMs in
// all and at most maxBytes; a device serves one picture fetch at a time and
// never waits behind the camera's commands. Returns by the time limit (a
// little after it at most) whatever the device does, and at once
// ("cancelled") when *cancel is set; the gateway sets it too when it shuts
// down during the fetch.
CctvPicture CctvGateway_FetchPicture(const std::string& camera, size_t maxBytes, int timeLimitMs,
                                     std::atomic<bool>* cancel = nullptr);

// Where a camera's live stream comes from: its rtsp:// address and its
// device's credentials, for the host's own relay only; none of it is ever
// logged or shown.
struct CctvStreamSource {
    std::string url;
    std::string user, password;
    int connectMs = 2000, replyMs = 3000;  // the device's time limits
};
// Asks the camera's device for its stream address within timeLimitMs (one
// request of the device's own client, never behind its commands); false
// with *why ("result: reason", no address or credential) when it has none.
bool CctvGateway_StreamSource(const std::string& camera, int timeLimitMs, std::atomic<bool>* cancel,
                              CctvStreamSource* source, std::string* why);
