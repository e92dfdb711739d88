#pragma once

// The widget library: start-up, the resource provider, the picture and font caches, bitmap fonts,
// area and text elements, forms, the control base class, the control registry and the registered
// control types.
#include "wdg/AreaElement.h"
#include "wdg/Control.h"
#include "wdg/ControlRegistry.h"
#include "wdg/ControlTypes.h"
#include "wdg/Font.h"
#include "wdg/Form.h"
#include "wdg/FormHost.h"
#include "wdg/FormStack.h"
#include "wdg/FormWindow.h"
#include "wdg/GlyphTable.h"
#include "wdg/PopupMenu.h"
#include "wdg/ResourceCache.h"
#include "wdg/ResourceProvider.h"
#include "wdg/ResourceRef.h"
#include "wdg/WdgLibrary.h"
