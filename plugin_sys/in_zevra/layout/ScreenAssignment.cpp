// Placeholder until this subsystem is written.
#include "plugin_sys/in_zevra/zevraplug.h"

int CCctvPlugIn::Update_Screen(const ScreenRequest&) { return 0; }
int CCctvPlugIn::Update_CurDisplayInfo(CurDisplayInfo*, bool, bool, bool) { return 0; }
