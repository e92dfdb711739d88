// Stand-ins for the readers and the writer until their bodies land; each owner deletes its
// lines here when it commits the real one.
#include "samples/SampleData.h"

int SampleData::ReadWav(const ContentPath&, bool, int64_t)
{
    return 5;
}

int SampleData::ReadAiff(const ContentPath&, bool, int64_t)
{
    return 5;
}

int SampleData::ReadSnd(const ContentPath&, bool)
{
    return 5;
}

double ExtendedToDouble(const uint8_t*)
{
    return 0.0;
}
