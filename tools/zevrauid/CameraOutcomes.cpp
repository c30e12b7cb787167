// The gateway's outcomes in the panel's snapshot. Listening runs on the
// gateway's threads; it only compares and publishes, never waits on a device.
#include "tools/zevrauid/CameraOutcomes.h"


#include <cstring>

#include "platform/CctvGateway.h"
#include "tools/zevrauid/PtzHolds.h"

namespace zevrauid {

namespace {

// The gateway's own causes, found by a piece of their text (in any case),
// as keys the page says in its language; a device's own words have none.
const struct {
    const char* piece;
    const char* key;
} kCauses[] = {
    {"http basic", "basicOnly"},
    {"refused the user name or password", "credentials"},
    {"refused the credentials", "credentials"},
    {"asks for a user name", "needsUser"},
    {"not sent late", "stale"},
    {"no preset tour", "noTour"},
    {"has no preset", "noPreset"},
    {"presets start at 1", "noPreset"},
    {"queue of", "queueFull"},
    {"no ptz service", "noPtz"},
    {"no answer to connect", "noAnswer"},
    {"connection refused", "connectionRefused"},
    {"no whole reply", "noReply"},
    {"no reply in time", "noReply"},
    {"larger than", "tooLarge"},
    {"document type", "badReply"},
    {"is not http", "badReply"},
    {"does not resolve", "noName"},
    {"not resolved in time", "noName"},
    {"shut down", "shutDown"},
};

std::string CauseOf(const std::string& reason) {
    std::string lower = reason;
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (const auto& c : kCauses) {
        if (lower.find(c.piece) != std::string::npos) return c.key;
    }
    return "";
}

}  // namespace

Json CameraOutcomesJson(const CurDisplayInfo& layout) {
    Json out = Json::object();
    for (const ScreenSlot& slot : layout.monitor.screens) {
        const char* code = slot.camera.pointCode;
        size_t length = strnlen(code, sizeof slot.camera.pointCode);
        if (slot.groupIndex < 0 || length == 0) continue;
        std::string camera(code, length);
        CctvOutcome o;
        if (out.contains(camera) || !CctvGateway_LastOutcome(camera, &o)) continue;
        out[camera] = Json{{"result", o.result},
                           {"ok", CctvOutcomeIsSuccess(o.result)},
                           {"action", o.action},
                           {"reason", o.reason},
                           {"replyMs", o.replyMs},
                           {"at", CctvOutcomeTimeText(o.atMs)},
                           {"seq", o.seq}};
        std::string cause = CauseOf(o.reason);
        if (!cause.empty()) out[camera]["cause"] = cause;
        // refused for another desk's PTZ hold: that desk in the page's words
        if (o.heldLevel >= 0) out[camera].update(PtzHeldJson(o));
    }
    return out;
}

void CCameraOutcomeFeed::Start(CPanelModel& model) {
    // Must precede the lock, because Stop takes the same non-recursive mutex.
    Stop();
    std::lock_guard<std::mutex> hold(m_mutex);
    m_shown.clear();
    CPanelModel* target = &model;
    m_listener = CctvGateway_AddListener([this, target](const CctvOutcome& o) {
        std::string shown = o.result + "\n" + o.action + "\n" + o.reason;
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            std::string& last = m_shown[o.camera];
            // A new entry is empty while shown holds at least two line breaks, so a camera's first
            // outcome gets through. A repeat that differs only in replyMs does not.
            if (last == shown) return;
            last = shown;
        }
        // The edit is empty because the outcomes stay with the gateway; the call only announces
        // that they changed.
        target->Change([](PanelState&) {}, kOutcomes);
    });
}

void CCameraOutcomeFeed::Stop() {
    int id;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        id = m_listener;
        m_listener = 0;
    }
    // Called without the lock, since a listener still running may need it to finish.
    if (id != 0) CctvGateway_RemoveListener(id);
}

}  // namespace zevrauid
