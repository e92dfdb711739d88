#include "samples/QbsExtension.h"

constinit QbsExtension qbsExtension{};

void LoadQbsExtension()
{
}

void UnloadQbsExtension()
{
}
