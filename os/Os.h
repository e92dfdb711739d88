#pragma once

// The operating-system layer: the small set of services the library needs from
// the platform, in its own terms. Every other target reaches the system only
// through the headers listed here.
#include "os/HostPath.h"
#include "os/FileSystem.h"
#include "os/Heap.h"
#include "os/MemoryServices.h"
#include "os/Futex.h"
#include "os/Event.h"
#include "os/RecursiveMutex.h"
#include "os/Thread.h"
#include "os/Time.h"
#include "os/SystemInfo.h"
#include "os/Resource.h"
#include "os/AvailableMemory.h"
#include "os/SymbolicLink.h"
#include "os/MessagePresenter.h"
#include "os/DebugOutput.h"
#include "os/Process.h"
#include "os/Registry.h"
#include "os/LockFreeRing.h"
#include "os/WaitForAny.h"
#include "os/TimeGetTime.h"
#include "os/DialogPresenter.h"
#include "os/audio/AudioDevices.h"
#include "os/audio/AudioStream.h"
#include "os/wave/Wave.h"
