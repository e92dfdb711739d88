#include "platform/memory/VirtualArray.h"

template class VirtualArray<std::uint8_t>;
template class VirtualArray<std::uint32_t>;
