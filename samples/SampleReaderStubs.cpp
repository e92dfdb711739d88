// Stand-ins for the readers and the writer until their bodies land; each owner deletes its
// lines here when it commits the real one.
#include "samples/SampleData.h"

