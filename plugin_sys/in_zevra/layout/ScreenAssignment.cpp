// Screen assignment: one camera onto one screen (Update_Screen) or a whole new
// layout (Update_CurDisplayInfo). The layout is stored first, becomes current
// only when storing succeeded, and then the affected screens are switched.
#include "plugin_sys/in_zevra/log/DebugLog.h"
#include "plugin_sys/in_zevra/zevraplug.h"

namespace {

// Codes of 4 or less use screens 0 to 3 only.
int ScreenLimitOf(int code) { return code <= 4 ? kScreensPerHalf : kScreenCount; }

// Whether a half of the video wall shows all four of its screens under a code.
bool FirstHalfShowsAll(int code) { return code == 4 || code == 6 || code == 8; }
bool SecondHalfShowsAll(int code) { return code == 5 || code == 8; }
bool SecondHalfUsed(int code) { return code >= 5; }

// With allScreens or bothHalves: every screen of a half that shows all four,
// and of a half that shows one screen only that half's active screen.
bool SwitchedWithFlags(const CurDisplayInfo& cur, int screen) {
    int code = cur.monitor.screenNum;
    if (screen < kScreensPerHalf) return FirstHalfShowsAll(code) || screen == cur.activeScreen1;
    if (!SecondHalfUsed(code)) return false;
    return SecondHalfShowsAll(code) || screen == cur.activeScreen2;
}

// Without flags only the active screens are switched, whatever the code.
bool SwitchedWithoutFlags(const CurDisplayInfo& cur, int screen) {
    return screen == cur.activeScreen1 || (screen == cur.activeScreen2 && screen >= kScreensPerHalf);
}

}  // namespace

int CCctvPlugIn::Update_Screen(const ScreenRequest& req) {
    // the export checks these too; an index outside the layout is never written
    if (!IsLayoutCode(req.screenNum) || req.screenIndex < 0 || req.screenIndex >= kScreenCount) {
        LogLevel1(log(), "[Update_Screen] >>> refused request (screenNum: %d, screenIndex: %d)", req.screenNum,
                  req.screenIndex);
        return 0;
    }

    CurDisplayInfo copy;
    Copy(copy, m_curDisplay);
    copy.monitor.screenNum = req.screenNum;
    Copy(copy.monitor.screens[req.screenIndex], req.slot);

    if (updateDispatherMonitorInfo(copy) <= 0) {
        LogLevel3(log(), "[Update_Screen] >>> failed to updateDispatherMonitorInfo");
        return 0;
    }
    Copy(m_curDisplay, copy);

    if (!sdkMode()) switchCamera(req);
    return 1;
}

int CCctvPlugIn::Update_CurDisplayInfo(CurDisplayInfo* layout, bool allScreens, bool bothHalves, bool persist) {
    if (layout == nullptr || !IsLayoutCode(layout->monitor.screenNum)) return 0;

    // built from the caller's record before anything is written, so the
    // plug-in's own current layout may be passed in. The row numbers are the
    // current layout's own: a caller that passes a display mode's layout
    // (with the mode's layout number) changes the current layout, never the
    // saved mode's row.
    CurDisplayInfo copy;
    Reset(copy);
    copy.monitor.screenNum = layout->monitor.screenNum;
    copy.activeScreen1 = layout->activeScreen1;
    copy.activeScreen2 = layout->activeScreen2;
    copy.curScreenNum = layout->curScreenNum;
    for (int k = 0; k < kScreenCount; ++k) Copy(copy.monitor.screens[k], layout->monitor.screens[k]);
    copy.monitor.no = m_curDisplay.monitor.no;
    copy.no = m_curDisplay.no;
    copy.splitScreenNum = m_curDisplay.splitScreenNum;

    if (persist && updateDispatherMonitorInfo(copy) <= 0) return 0;

    Copy(m_curDisplay, copy);
    layout->no = m_curDisplay.no;
    layout->monitor.no = m_curDisplay.monitor.no;

    int code = copy.monitor.screenNum;
    if (code == 1 || code == 5 || code == 6 || code == 7) {
        m_singleScreen1 = copy.activeScreen1;
        m_singleScreen2 = copy.activeScreen2;
    }

    int limit = ScreenLimitOf(code);
    int start = 0;
    int stop = 0;
    if (bothHalves) m_curDisplay.activeScreen1 = 0;
    if (!bothHalves && m_curDisplay.curScreenNum >= kScreensPerHalf) start = kScreensPerHalf;
    if (!bothHalves && m_curDisplay.curScreenNum < kScreensPerHalf && limit == kScreenCount) stop = kScreensPerHalf;
    LogLevel2(log(), "(%d) BEFORE -->>>> switch camera >>> Cur_ScreenNum: %d, screenNum: %d, start: %d, stop: %d",
              code, m_curDisplay.curScreenNum, limit, start, stop);

    bool withFlags = allScreens || bothHalves;
    for (int screen = start; screen < limit - stop; ++screen) {
        bool switched =
            withFlags ? SwitchedWithFlags(m_curDisplay, screen) : SwitchedWithoutFlags(m_curDisplay, screen);
        if (!switched) continue;
        ScreenRequest req;
        req.screenNum = code;
        req.screenIndex = screen;
        Copy(req.slot, m_curDisplay.monitor.screens[screen]);
        switchCamera(req);  // a failed switch does not stop the others
    }
    return 1;
}
