// The gateway's outcomes in the panel's snapshot. Listening runs on the
// gateway's threads; it only compares and publishes, never waits on a device.
#include "tools/zevrauid/CameraOutcomes.h"


#include <cstring>

#include "platform/CctvGateway.h"

namespace zevrauid {

// Joins the gateway's last answers to the panel, both as data and as a trigger. CameraOutcomesJson
// reads them from the gateway when asked, while CCameraOutcomeFeed listens for new ones and tells
// the model to publish. The feed keeps only the text it last published per camera, guarded by
// m_mutex, which is never held during the call into the model.
Json CameraOutcomesJson(const CurDisplayInfo& layout) {
    Json out = Json::object();
    for (const ScreenSlot& slot : layout.monitor.screens) {
        const char* code = slot.camera.pointCode;
        // The code may fill its field without a terminator, so the length is bounded by the field.
        size_t length = strnlen(code, sizeof slot.camera.pointCode);
        if (slot.groupIndex < 0 || length == 0) continue;
        std::string camera(code, length);
        CctvOutcome o;
        // A camera on several screens is looked up and written once.
        if (out.contains(camera) || !CctvGateway_LastOutcome(camera, &o)) continue;
        out[camera] = Json{{"result", o.result},
                           {"ok", CctvOutcomeIsSuccess(o.result)},
                           {"action", o.action},
                           {"reason", o.reason},
                           {"replyMs", o.replyMs},
                           {"at", CctvOutcomeTimeText(o.atMs)},
                           {"seq", o.seq}};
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
