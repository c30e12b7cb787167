// zevra-host --check: the camera device registry cfg/cctvdevices.ini and,
// with --probe, one contact with each configured device.
#pragma once

#include "tools/zevra-host/InstallCheck.h"

// With --check --probe: contact each device once.
void SetCameraProbe(bool probe);
void CheckCameraDevices(CCheckReport& report, const CheckContext& context);
