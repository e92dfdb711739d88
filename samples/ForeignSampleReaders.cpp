// Readers of container and library formats that are not built yet: each answers "unsupported".
#include "samples/SampleData.h"

int SampleData::ReadGiga(const ContentPath&, bool)
{
    return 3;
}

int SampleData::ReadAkai(const ContentPath&, bool)
{
    return 3;
}
