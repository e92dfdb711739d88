#pragma once

// The C interface of the disk-streaming extension VT_QBS_1_2_9.so: the six entry points that
// NotaraLib binds by name, their pointer types, and the version record it checks before it binds
// them. Up to 128 clients each own one page-aligned read buffer; the client opens the sample file
// itself and passes its descriptor. Both libraries are ours, so files travel as descriptors and
// offsets and key phases as 64-bit values (files over 2 GiB stream).

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VT_QBS_API __attribute__((visibility("default")))

// The first client slot (0 to 127) that is not in use, or -1. The slot is claimed by the
// SetBufferSize that follows; Initialize alone does not mark it.
typedef int32_t (*VtQbsInitializeFn)(void);
// Claims the client and gives it a page-aligned buffer of size + 4096 bytes (none for size 0),
// locked into memory when lock is nonzero and the system allows it.
typedef void (*VtQbsSetBufferSizeFn)(int32_t client, int32_t size, int32_t lock);
// Reads length bytes at offset, widened to multiples of alignment, into the client's buffer and
// makes them its current segment. Returns the byte at offset, or null: bad client, no or too
// small buffer, offset at or past the end of the file, or a read that failed or reached none of
// the requested bytes. Requested bytes past the end of the file read as zero. Afterwards the
// descriptor's position is offset + length, or offset after a failed read.
typedef const uint8_t* (*VtQbsLoadSegmentFn)(int32_t client, int fileDescriptor, int64_t offset,
                                             int32_t length, int32_t alignment);
// Copies frames from source + sourceOffset (the client's current segment when source is null)
// into outLeft, and for stereo sources the right channel into outRight, keeping the sample width
// (16, packed 24 or 32 bits). Writing starts sourceOffset bytes (halved for stereo) plus
// outputOffset samples into each output. With a key each source byte j is XORed with
// key[(keyPhase + j) & 15]; byteSwap then reverses each sample's bytes. pad n > 0 repeats
// sample n - 1 into samples n to n + 7, pad -1 sample 0 into samples -8 to -1. Nothing is
// checked beyond the client index and the width: the caller keeps reads and writes inside its
// segment and buffers.
typedef void (*VtQbsGetSegmentFn)(int32_t client, int32_t byteSwap, int32_t bits, uint8_t* outLeft,
                                  uint8_t* outRight, int32_t outputOffset, int32_t frames,
                                  const uint8_t* key, int64_t keyPhase, int32_t pad,
                                  int64_t sourceOffset, const uint8_t* source);
// Frees the client and its buffer.
typedef void (*VtQbsTerminateFn)(int32_t client);
// The number of clients in use.
typedef int32_t (*VtQbsGetNumClientsFn)(void);

VT_QBS_API int32_t Initialize(void);
VT_QBS_API void SetBufferSize(int32_t client, int32_t size, int32_t lock);
VT_QBS_API const uint8_t* LoadSegment(int32_t client, int fileDescriptor, int64_t offset,
                                      int32_t length, int32_t alignment);
VT_QBS_API void GetSegment(int32_t client, int32_t byteSwap, int32_t bits, uint8_t* outLeft,
                           uint8_t* outRight, int32_t outputOffset, int32_t frames,
                           const uint8_t* key, int64_t keyPhase, int32_t pad, int64_t sourceOffset,
                           const uint8_t* source);
VT_QBS_API void Terminate(int32_t client);
VT_QBS_API int32_t GetNumClients(void);

// The version record, in place of a Windows version resource: NUL-terminated "key=value" texts
// one after the other, ended by an empty text. Keys are the version query paths, for instance
// "\StringFileInfo\040704b0\FileVersion" with the value "1, 2, 9, 0".
VT_QBS_API extern const char VT_QBS_VersionInfo[];

#ifdef __cplusplus
}
#endif
