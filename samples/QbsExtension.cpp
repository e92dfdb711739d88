#include "samples/QbsExtension.h"

constinit QbsExtension qbsExtension{};
