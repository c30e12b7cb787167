// Placeholder until this subsystem is written.
#include "plugin_sys/in_zevra/zevraplug.h"

void CCctvPlugIn::getBayAreaInfo() {}
void CCctvPlugIn::getGroupInfo() {}
void CCctvPlugIn::getDispatcherDevNumbers() {}
