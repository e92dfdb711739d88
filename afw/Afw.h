#pragma once

// The application and window framework: the application object and library start-up, the event
// loop, event targets and periodic handlers, windows and dialogs, pictures, key codes and the
// paint context.
#include "afw/AfwLibrary.h"
#include "afw/Application.h"
#include "afw/DialogImpl.h"
#include "afw/EventLoop.h"
#include "afw/EventTarget.h"
#include "afw/GdiContext.h"
#include "afw/KeyTables.h"
#include "afw/LoopTimer.h"
#include "afw/PeriodicHandler.h"
#include "afw/Picture.h"
#include "afw/Window.h"
