#pragma once

// Platform services and foundation types: the PXL library, strings and content
// paths, memory blocks and containers, the file layer and compressed streams.
#include "platform/text/HeapString.h"
#include "platform/text/FormatString.h"
#include "platform/text/AkaiAccess.h"
#include "platform/text/ContentPathElement.h"
#include "platform/text/ContentPath.h"
