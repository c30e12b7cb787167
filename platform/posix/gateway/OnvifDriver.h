// ONVIF: SOAP requests of the device, media, PTZ and imaging services, built
// and read by pure functions, and the driver that sends them over HTTP.
#pragma once

#include <memory>

#include "platform/posix/gateway/CctvDriver.h"

std::unique_ptr<CCctvDriver> OnvifMakeDriver(const CctvDevice& device);
