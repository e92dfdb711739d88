#include "samples/ContainerReaders.h"

namespace {

// Written at start-up and shut-down on the loading thread, before and after any pool exists.
ContainerReaderFactory g_factory;

} // namespace

void RegisterContainerReaders(const ContainerReaderFactory& factory)
{
    g_factory = factory;
}

const ContainerReaderFactory& GetContainerReaders()
{
    return g_factory;
}

std::string GigaVersionRefusal(uint32_t version)
{
    return "a Giga file of version " + std::to_string(version) + ", which this system does not read";
}
