// Placeholder until this subsystem is written.
#include "plugin_sys/in_zevra/zevraplug.h"

int32_t CCctvPlugIn::ShowPanel(CWnd*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
void CCctvPlugIn::FillCallbackTable() {}
void CCctvPlugIn::UpdateUiState() {}
void CCctvPlugIn::CloseUiLibrary() { m_uiLibrary.reset(); }
