// Placeholder until this subsystem is written.
#include "plugin_sys/in_zevra/zevraplug.h"

int CCctvPlugIn::switchCamera(const ScreenRequest&) { return 0; }
