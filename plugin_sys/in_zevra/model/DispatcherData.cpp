// Placeholder until this subsystem is written.
#include "plugin_sys/in_zevra/zevraplug.h"

void CCctvPlugIn::getDispatherFavorites() {}
void CCctvPlugIn::getDispatherDisplayMode() {}
void CCctvPlugIn::getDispatherMonitorInfo() {}
void CCctvPlugIn::getOtherDispatcherMonitorInfo() {}
void CCctvPlugIn::getMonitorInfoItem(MonitorInfo*) {}
