#include "platform/pxl/VolumeEntry.h"

namespace VT::PXL {

void NotifyVolumeChange(int /*event*/, const VolumeEntry& /*volume*/)
{
}

} // namespace VT::PXL
