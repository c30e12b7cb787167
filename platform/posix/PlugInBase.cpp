// Window framework stand-ins: CWnd's handle and client rectangle, and the
// default bodies of the plug-in base's operations 7 to 10.
#include "platform/PlugInBase.h"

CWnd::CWnd(HWND handle, int32_t clientWidth, int32_t clientHeight) : m_hWnd(handle) {
    m_client.right = clientWidth;
    m_client.bottom = clientHeight;
}

CWnd::~CWnd() = default;

void CWnd::GetClientRect(CRect* rect) const {
    if (rect != nullptr) *rect = m_client;
}

int32_t CPlugInBase::HostCallG(int32_t) { return 0; }
int32_t CPlugInBase::HostCallH(HostCallHArgs) { return 0; }
int32_t CPlugInBase::HostCallI() { return 0; }
void CPlugInBase::HostCallJ(int32_t, int32_t) {}
