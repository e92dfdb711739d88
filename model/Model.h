#pragma once

// The instrument model: multis, instruments, groups and zones with their
// setting records, loops and slice lists, and the binding of zones to samples.

#include "model/NumberReader.h"
#include "model/LoopRecord.h"
#include "model/SliceList.h"
#include "model/SampleProvider.h"
#include "model/MissingSampleUi.h"
#include "model/MissingSampleSearch.h"
#include "model/ZoneSampleBinding.h"
