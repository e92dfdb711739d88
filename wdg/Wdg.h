#pragma once

// The widget library: start-up, the resource provider and caches, the control base class, the
// control registry and the registered control types.
#include "wdg/Control.h"
#include "wdg/ControlRegistry.h"
#include "wdg/ControlTypes.h"
#include "wdg/Form.h"
#include "wdg/PopupMenu.h"
#include "wdg/ResourceCache.h"
#include "wdg/ResourceProvider.h"
#include "wdg/WdgLibrary.h"
