#pragma once

#include "platform/pxl/FilePath.h"
#include "stream/IAudioBuf.h"

#include <cstdint>

// Block-writing counters of an audio file, consecutive 32-bit fields; the reserved ones stay 0
// while a file is written.
struct AudioStreamState
{
    int32_t successfulWrites = 0;
    // Frames of the writes that wrote every byte: what the file really holds.
    int32_t framesWritten = 0;
    int32_t blockIndex = 0;
    int32_t blockLength = 0;
    int32_t bytesPerSample = 0;
    int32_t reserved[3] = {0, 0, 0};
};

// A WAV or AIFF file on disk with its sample format, loop and root key. The file is itself a
// sample buffer in the file's format.
class IAudioFile : public virtual IAudioBuf, public virtual IBase
{
public:
    virtual const VT::PXL::FilePath& GetPath() const = 0;
    virtual int32_t GetFrameCount() const = 0;
    virtual int32_t GetLoopOn() const = 0;
    virtual int32_t GetLoopAlternating() const = 0;
    virtual int32_t GetLoopStart() const = 0;
    virtual int32_t GetLoopEnd() const = 0;
    virtual int32_t GetRootKey() const = 0;
    virtual void WriteHeader() = 0;
    virtual int32_t FinishWrite() = 0;
    // Two write blocks of blockFrames frames; answers the first.
    virtual IAudioBuf* BeginWrite(int32_t blockFrames) = 0;
    // Releases the blocks, sets the frame count to the frames written and patches the header.
    virtual int32_t EndWrite() = 0;
    // Host form to file form in place, for frames frames from frame offset.
    virtual void ConvertWriteBlock(IAudioBuf* block, int32_t frames, int32_t offset) = 0;
    // Writes frames frames of the current block (0 or less: the whole block) and answers the
    // other block.
    virtual IAudioBuf* WriteBlock(int32_t frames) = 0;
    virtual void SeekToSample(int32_t frame, int32_t channel) = 0;
    virtual AudioStreamState* GetStreamState() = 0;
    virtual void Close() = 0;
};

// A TWAVFile for the WAV type; the AIFF type raises "$1: AIFF files cannot be written yet.", any
// other "$1 is no WAV or AIFF file!" ($1: the path's full text). A path without a file type is
// typed by its extension.
IAudioFile* CreateAudioFileForPath(const VT::PXL::FilePath& path);
