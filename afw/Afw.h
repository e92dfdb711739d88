#pragma once

// The application and window framework: event targets and periodic handlers.
#include "afw/EventTarget.h"
#include "afw/PeriodicHandler.h"
