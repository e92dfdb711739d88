#pragma once

#include "stream/IAudioFile.h"
#include "stream/TAudioBuf.h"
#include "stream/TFile.h"
#include "stream/TFileChunk.h"

// The audio file implementation: the file, the settings written into the header, and the two
// write blocks of block writing.
class TAudioFile : public TAudioBuf, public virtual IAudioFile
{
public:
    TAudioFile();
    ~TAudioFile() override;

    const VT::PXL::FilePath& GetPath() const override { return m_path; }
    int32_t GetFrameCount() const override { return m_frameCount; }
    int32_t GetLoopOn() const override { return m_loopOn; }
    int32_t GetLoopAlternating() const override { return m_loopAlternating; }
    int32_t GetLoopStart() const override { return m_loopStart; }
    int32_t GetLoopEnd() const override { return m_loopEnd; }
    int32_t GetRootKey() const override { return m_rootKey; }
    IAudioBuf* BeginWrite(int32_t blockFrames) override;
    int32_t EndWrite() override;
    void ConvertWriteBlock(IAudioBuf* block, int32_t frames, int32_t offset) override;
    IAudioBuf* WriteBlock(int32_t frames) override;
    void SeekToSample(int32_t frame, int32_t channel) override;
    AudioStreamState* GetStreamState() override { return &m_streamState; }
    void Close() override;

    virtual TFile& GetFile() { return m_file; }
    virtual int64_t GetDataOffset() = 0;
    virtual void SetPath(const VT::PXL::FilePath& path);
    virtual void SetFrameCount(int32_t frames) { m_frameCount = frames; }
    virtual void SetLoopOn(int32_t on) { m_loopOn = on; }
    virtual void SetLoopAlternating(int32_t alternating) { m_loopAlternating = alternating; }
    virtual void SetLoopFlag(int32_t flag) { m_loopFlag = flag; }
    virtual void SetLoopStart(int32_t frame) { m_loopStart = frame; }
    virtual void SetLoopEnd(int32_t frame) { m_loopEnd = frame; }
    virtual void SetRootKey(int32_t key) { m_rootKey = key; }
    int32_t GetLoopFlag() const { return m_loopFlag; }

private:
    void ReleaseWriteBlocks();

    TFile m_file;
    VT::PXL::FilePath m_path;
    int32_t m_frameCount = 0;
    int32_t m_loopOn = 0;
    int32_t m_loopAlternating = 0;
    int32_t m_loopFlag = 1;
    int32_t m_loopStart = 0;
    int32_t m_loopEnd = 0;
    int32_t m_rootKey = 60;
    TAudioBuf* m_writeBlocks[2] = {nullptr, nullptr};
    AudioStreamState m_streamState;
};

// An audio file whose header is a chunk tree.
class TChunkedAudioFile : public TAudioFile
{
public:
    ~TChunkedAudioFile() override;
    // Builds the tree when there is none, takes the root's byte order and writes the tree at 0.
    void WriteHeader() override;
    virtual void BuildChunkTree() = 0;
    virtual void SeekToChunkData(const TFileChunk& chunk);
    TFileChunk* GetRootChunk() const { return m_root; }

protected:
    void SetRootChunk(TFileChunk* root);
    // Rewrites the data chunk's size field from its size and the root's at offset 4.
    void RewriteDataAndRootSizes(const TFileChunk& data);

private:
    TFileChunk* m_root = nullptr;
};
