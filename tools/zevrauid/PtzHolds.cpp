// The gateway's PTZ holds in the panel's words: desk names from GBK to
// UTF-8, ends as the desk's clock time.
#include "tools/zevrauid/PtzHolds.h"

#include <cstring>
#include <set>

#include "tools/zevrauid/GbkText.h"

namespace zevrauid {

namespace {

// Turns the CCTV gateway's hold views and refused outcomes into JSON objects. PtzHoldsJson keeps
// only the holds on cameras the layout shows, PtzHeldJson describes an outcome it is given, and
// PtzHeldRefusal first asks the gateway for the camera's newest one. Desk names and reasons pass
// through the GBK conversion here, end times through CctvPtzClockText.
std::string Utf8FromGbk(const std::string& gbk) { return Utf8FromGbkField(gbk.c_str(), gbk.size() + 1); }

}  // namespace

Json PtzHoldsJson(const std::vector<CctvPtzHoldView>& holds, const CurDisplayInfo& layout) {
    std::set<std::string> shown;
    for (const ScreenSlot& slot : layout.monitor.screens) {
        // A code that fills the whole array has no NUL, so the count stops at the array's size.
        size_t length = strnlen(slot.camera.pointCode, sizeof slot.camera.pointCode);
        if (slot.groupIndex >= 0 && length > 0) shown.insert(std::string(slot.camera.pointCode, length));
    }
    Json out = Json::object();
    for (const CctvPtzHoldView& h : holds) {
        if (shown.count(h.camera) == 0) continue;
        // The tests run in order: a hold that is mine is never reported as taken.
        out[h.camera] = Json{{"state", h.mine ? "mine" : h.takenFromMe ? "taken" : "other"},
                             {"desk", Utf8FromGbk(h.desk)},
                             {"level", h.level},
                             {"until", CctvPtzClockText(h.untilMs)},
                             {"untilMs", h.untilMs}};
    }
    return out;
}

Json PtzHeldJson(const CctvOutcome& o) {
    return Json{{"heldBy", Utf8FromGbk(o.heldBy)},
                {"heldLevel", o.heldLevel},
                {"heldUntil", CctvPtzClockText(o.heldUntilMs)},
                {"reason", Utf8FromGbk(o.reason)}};
}

Json PtzHeldRefusal(const std::string& camera, unsigned long long serialBefore) {
    CctvOutcome o;
    // A serial not above serialBefore belongs to an earlier command, and a negative heldLevel
    // marks an outcome without another desk's hold.
    if (!CctvGateway_LastOutcome(camera, &o) || o.serial <= serialBefore || o.heldLevel < 0) return Json();
    return Json{{"camera", camera},
                {"desk", Utf8FromGbk(o.heldBy)},
                {"level", o.heldLevel},
                {"until", CctvPtzClockText(o.heldUntilMs)}};
}

}  // namespace zevrauid
