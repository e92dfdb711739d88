#pragma once

#include <cstdint>

// The bound entry points of the disk-streaming extension, process-wide. The extension loader
// fills the table at start-up, before any engine or stream thread runs, and leaves it alone
// afterwards; every user treats a null entry point as "no streaming". Both sides are our own
// libraries, so files travel as descriptors and offsets as 64-bit values.
struct QbsExtension
{
    void* module = nullptr;
    // Clients registered with the extension.
    int32_t (*GetNumClients)() = nullptr;
    // Copies frames of the client's current segment (or of source, when not null, from
    // sourceOffset) into outLeft / outRight from outputOffset samples on, de-interleaving stereo
    // and keeping the width (16, packed 24, 32 bits). With a key each source byte i is XORed
    // with key[(|keyPhase| + i) & 15]; byteSwap reverses each sample's bytes. pad -1 fills the 8
    // samples before the first output sample with it; pad n > 0 fills the 8 samples after sample
    // n - 1 with sample n - 1.
    void (*GetSegment)(int32_t client, int32_t byteSwap, int32_t bits, uint8_t* outLeft,
                       uint8_t* outRight, int32_t outputOffset, int32_t frames, const uint8_t* key,
                       int64_t keyPhase, int32_t pad, int64_t sourceOffset,
                       const uint8_t* source) = nullptr;
    // Reads length bytes at offset (both widened to the alignment) into the client's buffer and
    // makes them its current segment; the byte at offset, or null (bad client, no or too small
    // buffer, offset at or past the end of the file).
    const uint8_t* (*LoadSegment)(int32_t client, int fileDescriptor, int64_t offset,
                                  int32_t length, int32_t alignment) = nullptr;
    // Marks the client in use and gives it a buffer of size + 4096 bytes (none for 0),
    // page-locked when lock is set.
    void (*SetBufferSize)(int32_t client, int32_t size, int32_t lock) = nullptr;
    // Frees the client and its buffer.
    void (*Terminate)(int32_t client) = nullptr;
    // The first free client slot (0 to 127), or -1.
    int32_t (*Initialize)() = nullptr;
};

// Null until the extension loader binds a loaded extension.
extern constinit QbsExtension qbsExtension;

// Loads the disk-streaming extension and binds qbsExtension; unloads it when it has no clients
// left. No extension ships yet: both do nothing and the table stays null, so the engine finds
// streaming unavailable.
void LoadQbsExtension();
void UnloadQbsExtension();
