#pragma once

// The sample-file cache lives with the stream-file records.
#include "samples/SampleFileRecords.h"
