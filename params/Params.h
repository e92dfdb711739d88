#pragma once

// Parameter access: curves, the descriptor and range tables, the id catalogue, value cells and
// the shared read conversions. The engine's SetParameter and GetParameter are declared with
// SamplerEngine.
#include "params/ParamCatalogue.h"
#include "engine/core/ParamCurve.h"
#include "engine/core/ParamDescriptorTable.h"
#include "engine/core/ParamRangeTable.h"
#include "params/ParamReads.h"
#include "engine/core/ParamText.h"
#include "engine/core/ParamValue.h"
