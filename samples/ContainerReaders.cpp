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
