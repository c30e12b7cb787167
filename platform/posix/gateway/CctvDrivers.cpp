// The driver of each kind of device.
#include "platform/posix/gateway/CctvDriver.h"
#include "platform/posix/gateway/OnvifDriver.h"
#include "platform/posix/gateway/PelcoD.h"

// Hands the device to the maker of its driver kind; the Journal kind, having no maker here, falls
// through to a null pointer.
std::unique_ptr<CCctvDriver> CctvMakeDriver(const CctvDevice& device) {
    switch (device.driver) {
        case CctvDriverKind::Onvif: return OnvifMakeDriver(device);
        case CctvDriverKind::PelcoD: return PelcoMakeDriver(device);
        case CctvDriverKind::Journal: break;
    }
    return nullptr;
}
