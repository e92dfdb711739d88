#pragma once

// The application and window framework: the application object and library start-up, the event
// loop, event targets and periodic handlers.
#include "afw/AfwLibrary.h"
#include "afw/Application.h"
#include "afw/EventLoop.h"
#include "afw/EventTarget.h"
#include "afw/LoopTimer.h"
#include "afw/PeriodicHandler.h"
