#pragma once

// The monotonic clock in milliseconds, with sub-millisecond resolution. Stream timing measures
// intervals with it; its origin has no meaning.
double GetTimeMs();
