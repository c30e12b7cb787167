// What the cameras answered, for the panel: the snapshot's "outcomes" (the
// last outcome of each camera on the operator's screens) and the feed that
// publishes a new snapshot when a camera's outcome changes.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "tools/zevrauid/PanelState.h"
#include "tools/zevrauid/RecordJson.h"

namespace zevrauid {

// {"<point code>": {"result", "ok", "action", "reason", "replyMs", "at",
// "seq"[, "cause"]}} for the cameras of the layout that have an outcome;
// "cause" names the gateway's own cause of a failure (credentials, noReply,
// ...) for the page to say in its language.
Json CameraOutcomesJson(const CurDisplayInfo& layout);

class CCameraOutcomeFeed {
public:
    ~CCameraOutcomeFeed() { Stop(); }
    // From now on, an outcome that differs from the camera's last one (in
    // result, action or reason) publishes a new snapshot of the model.
    void Start(CPanelModel& model);
    // Once it returns, the model is not touched again.
    void Stop();

private:
    std::mutex m_mutex;
    int m_listener = 0;
    std::map<std::string, std::string> m_shown;  // camera -> result, action and reason last published
};

}  // namespace zevrauid
