#include "platform/posix/gateway/OnvifDriver.h"
namespace {
class COnvifDriver : public CCctvDriver {
public:
    CctvActionResult Perform(const CctvAction&, const CctvCancel&) override { return {CctvResult::NotSupported, "onvif", 0}; }
    CctvActionResult Probe(const CctvDevice&, const CctvCancel&) override { return {CctvResult::NotSupported, "onvif", 0}; }
};
}
std::unique_ptr<CCctvDriver> OnvifMakeDriver(const CctvDevice&) { return std::make_unique<COnvifDriver>(); }
