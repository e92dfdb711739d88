#pragma once

// The instrument model: multis, instruments, groups and zones with their
// setting records, loops and slice lists, and the binding of zones to samples.

#include "model/NumberReader.h"
