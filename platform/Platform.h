#pragma once

// Platform services and foundation types: the PXL library, strings and content
// paths, memory blocks and containers, the file layer and compressed streams.
#include "platform/text/HeapString.h"
#include "platform/text/FormatString.h"
#include "platform/text/AkaiAccess.h"
#include "platform/text/ContentPathElement.h"
#include "platform/text/ContentPath.h"
#include "platform/pxl/SystemDetection.h"
#include "platform/pxl/MemoryPool.h"
#include "platform/pxl/PxlPool.h"
#include "platform/pxl/CriticalSection.h"
#include "platform/pxl/Thread.h"
#include "platform/pxl/MainThread.h"
#include "platform/pxl/Win32Event.h"
#include "platform/pxl/Win32Thread.h"
#include "platform/pxl/PerfTimer.h"
#include "platform/pxl/Init_PXL.h"
#include "platform/pxl/FatalError.h"
#include "platform/pxl/MessageBox.h"
#include "platform/pxl/RegistryKey.h"
#include "platform/pxl/RegistryStore.h"
