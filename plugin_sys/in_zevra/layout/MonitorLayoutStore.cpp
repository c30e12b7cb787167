// Placeholder until this subsystem is written.
#include "plugin_sys/in_zevra/zevraplug.h"

int CCctvPlugIn::updateDispatherMonitorInfo(CurDisplayInfo&) { return 0; }
int CCctvPlugIn::insertItem_MonitorInfo(MonitorInfo&) { return 0; }
int CCctvPlugIn::updateItem_MonitorInfo(const MonitorInfo&) { return 0; }
int CCctvPlugIn::insertItem_CurDisplayInfo(int, CurDisplayInfo&) { return 0; }
int CCctvPlugIn::deleteItem_MonitorInfo(const MonitorInfo&) { return 0; }
