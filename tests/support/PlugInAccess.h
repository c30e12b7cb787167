// Test access to the private state of CCctvPlugIn: a plain list of one-line
// static accessors returning references to members (declared friend in
// zevraplug.h). Add new accessors here; keep them one line each.
#pragma once

#include <list>

#include "plugin_sys/in_zevra/zevraplug.h"

// Hands tests the private members of a CCctvPlugIn by reference, so they can set up its state
// beforehand and inspect it afterwards without going through the plug-in's own methods. Each
// accessor is static and returns the member itself, not a copy: a write through the result changes
// the plug-in at once, and later changes by the plug-in show through a reference already held. The
// references are valid only as long as the plug-in object lives.
struct CCctvPlugInTestAccess {
    static GroupTable& groups(CCctvPlugIn& p) { return p.m_groups; }
    static DispatcherTable& dispatchers(CCctvPlugIn& p) { return p.m_dispatchers; }
    static BayAreaTable& stations(CCctvPlugIn& p) { return p.m_stations; }
    static CurDisplayInfo& curDisplay(CCctvPlugIn& p) { return p.m_curDisplay; }
    // The return type is a reference to the whole array, so its length stays part of the type and
    // sizeof or a range-for works in the test.
    static CurDisplayInfo (&otherDisplays(CCctvPlugIn& p))[kOtherDesks] { return p.m_otherDisplays; }
    static std::list<FavoriteInfo>& favorites(CCctvPlugIn& p) { return p.m_favorites; }
    static std::list<DisplayModeInfo>& displayModes(CCctvPlugIn& p) { return p.m_displayModes; }
    static int& cameraCount(CCctvPlugIn& p) { return p.m_cameraCount; }
    // A reference to the pointer itself: a test can point the plug-in at another array as well as
    // change the entries of the present one.
    static CameraPointInfo*& cameras(CCctvPlugIn& p) { return p.m_cameras; }
    static int32_t& ptzLevel(CCctvPlugIn& p) { return p.m_ptzLevel; }
    static int32_t& ptzLevel2(CCctvPlugIn& p) { return p.m_ptzLevel2; }
    static char (&splitCodes(CCctvPlugIn& p))[kMaxDesks][kMaxSplitCodes][48] { return p.m_splitCodes; }
    static int32_t (&deskPtzLevels(CCctvPlugIn& p))[kMaxDesks] { return p.m_deskPtzLevels; }
    static int32_t& splitScreenNum0(CCctvPlugIn& p) { return p.m_splitScreenNum0; }
    static int32_t (&deskSplitScreenNum(CCctvPlugIn& p))[kMaxDesks] { return p.m_deskSplitScreenNum; }
    static int32_t& refreshPeriod(CCctvPlugIn& p) { return p.m_refreshPeriod; }
    static uint32_t& bgColour(CCctvPlugIn& p) { return p.m_bgColour; }
    static int32_t& cctvType(CCctvPlugIn& p) { return p.m_cctvType; }
    static uint8_t& lineNo(CCctvPlugIn& p) { return p.m_lineNo; }
    static char (&uiLibraryName(CCctvPlugIn& p))[32] { return p.m_uiLibraryName; }
    static int32_t& singleScreen1(CCctvPlugIn& p) { return p.m_singleScreen1; }
    static int32_t& singleScreen2(CCctvPlugIn& p) { return p.m_singleScreen2; }
    static uint8_t& secondHalf(CCctvPlugIn& p) { return p.m_secondHalf; }
    static int32_t& sdkMode(CCctvPlugIn& p) { return p.m_sdkMode; }
    static UiCallbackTable& callbacks(CCctvPlugIn& p) { return p.m_callbacks; }
    static UiDeskContext (&deskContexts(CCctvPlugIn& p))[kOtherDesks] { return p.m_deskContexts; }
    static HWND& hostWindow(CCctvPlugIn& p) { return p.m_hostWindow; }
};
