#pragma once

#include <cstdint>

// Converts frames between sample formats (8, 16, 24-bit integer, 32-bit float, 32-bit integer)
// and layouts (mono, two channels interleaved in one buffer, two channels split over two
// buffers). Configuring picks one kernel; converting calls it with no further tests.
//
// A buffer argument is an array of channel buffer pointers: element 0 is the only buffer of a
// mono or interleaved layout, elements 0 and 1 the channels of a split layout. Offsets and the
// count are frames. Float to integer saturates to the destination range (NaN becomes 0);
// in-range values are truncated toward zero.
using ConversionKernel = void (*)(void* const* source, int32_t sourceOffset,
                                  void* const* destination, int32_t destinationOffset,
                                  int32_t count);

class SampleConverter
{
public:
    SampleConverter();

    // bits 32 means float on both sides.
    void Configure(int32_t sourceChannels, bool sourceInterleaved, int32_t sourceBits,
                   int32_t destinationChannels, bool destinationInterleaved,
                   int32_t destinationBits);
    // A float flag per side, read only where that side has 32 bits (false: 32-bit integer).
    SampleConverter& ConfigureEx(int32_t sourceChannels, bool sourceInterleaved, bool sourceFloat,
                                 int32_t sourceBits, int32_t destinationChannels,
                                 bool destinationInterleaved, bool destinationFloat,
                                 int32_t destinationBits);

    ConversionKernel Kernel() const { return kernel; }
    void Convert(void* const* source, int32_t sourceOffset, void* const* destination,
                 int32_t destinationOffset, int32_t count) const
    {
        kernel(source, sourceOffset, destination, destinationOffset, count);
    }

    ConversionKernel kernel;
};

// Float to signed 16 bits: trunc(x * 32767) saturated to -32768..32767, NaN 0.
int16_t FloatToInt16(float x);
