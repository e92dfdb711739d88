#include "aio/Init_AIO.h"

#include "platform/pxl/FatalError.h"
#include "platform/pxl/Init_PXL.h"

namespace {
constinit bool g_initialised = false;
constexpr const char* kSource = "aio/src/Init_AIO";
} // namespace

int32_t Init_AIO(int32_t version, int32_t buildId)
{
    if (g_initialised)
        VT::PXL::FatalError(kSource, 53, nullptr);
    VT::PXL::CheckPxlVersion(VT::PXL::kPxlVersion, VT::PXL::kPxlBuildId);
    if (version != kAioVersion)
        VT::PXL::FatalError(kSource, 95, nullptr);
    if ((uint32_t(buildId) & 0xFFFF) != 0x31)
        VT::PXL::FatalError(kSource, 98, nullptr);
    if ((uint32_t(buildId) >> 16) != 6)
        VT::PXL::FatalError(kSource, 101, nullptr);
    g_initialised = true;
    return 1;
}

void DeInit_AIO()
{
    g_initialised = false;
}

bool IsAioInitialised()
{
    return g_initialised;
}
