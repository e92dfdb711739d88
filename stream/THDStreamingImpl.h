#pragma once

#include "afw/EventTarget.h"
#include "afw/PeriodicHandler.h"
#include "aio/SampleConverter.h"
#include "os/Event.h"
#include "os/LockFreeRing.h"
#include "os/Thread.h"
#include "platform/pxl/FilePath.h"
#include "stream/IAudioFile.h"
#include "stream/TFile.h"

#include <atomic>
#include <cstdint>

class TAudioBuf;

// The disk recorder. The GUI thread starts and stops a recording; the audio thread converts each
// rendered block into a pool of blocks and hands full ones to a writer thread, which alone
// touches the file. The audio thread therefore never writes, allocates or waits: when the writer
// falls behind and no free block is left, frames are dropped and counted, and the stop reports
// them. The periodic handler it registers finds no work: recording uses no framework events.
class THDStreamingImpl : public VT::AFW::EventTarget
{
public:
    static constexpr int32_t kBufferBytes = 65496;
    static constexpr int32_t kPoolBlocks = 8;
    // A WAV size field is 32 bits: the data stops before it would pass this many bytes.
    static constexpr uint64_t kDefaultDataByteLimit = 0xFFFFFFFFull - 112;

    explicit THDStreamingImpl(std::atomic<int32_t>& state);
    THDStreamingImpl(const THDStreamingImpl&) = delete;
    THDStreamingImpl& operator=(const THDStreamingImpl&) = delete;
    // Finishes a running recording, so its file gets its real header.
    ~THDStreamingImpl() override;

    void BeginHDRecordingJob(const VT::PXL::FilePath& path, int32_t bits, int32_t channels, int32_t rate);
    void EndHDRecordingJob();
    // Audio thread.
    void ProcessAudio(int32_t count, float* left, float* right, int32_t first);
    // Audio thread, before the recording's first frames: the file begins with `frames` silent
    // frames (a take whose device took no audio for a while after its start keeps that time).
    // Counted with the recorded frames against the file's size limit.
    void LeadWithSilence(uint64_t frames);

    // Test seams, set while idle: a hook on every raw write of the next recordings' files, and
    // the data size at which a recording stops taking frames.
    void SetWriteHook(TFileWriteHook* hook) { m_writeHook = hook; }
    void SetDataByteLimit(uint64_t bytes) { m_dataByteLimit = bytes; }

    // GUI thread, before the stop: the output device fell behind real time `restarts` times
    // during the recording and skipped `frames` frames, `gone` of those times because it went
    // away (its server ended); the stop's report of an incomplete file says so. A new recording
    // starts with none.
    void NoteSkippedOutput(uint64_t restarts, uint64_t frames, uint64_t gone = 0);

    int32_t GetFramesPerBuffer() const { return m_framesPerBuffer; }
    // Frames in the block the audio thread fills (read it only while no block is processed).
    int32_t GetFilled() const { return m_filled; }
    uint64_t GetDroppedFrames() const { return m_droppedFrames.load(std::memory_order_relaxed); }
    // Any thread: false only while a recording runs and no pool block is free, so the next
    // rendered frames could be dropped once the current block fills. A block of 16374 frames
    // holds any driver buffer, so one free block is room enough for the next one.
    bool HasFreeBlock() const
    {
        return m_state.load(std::memory_order_acquire) != 2 || m_freeCount.load(std::memory_order_acquire) > 0;
    }
    // A thread that waits for a free block (a render that runs ahead of real time): the writer
    // takes the full blocks now instead of at its next look, 20 ms on. Not the audio thread of
    // a real-time device, which never waits for the writer.
    void WakeWriter() { m_wake.Set(); }
    // Since the object was made: the writer's looks (one every kLookMs while nothing wakes it)
    // that found a render clock held for room without having been woken for it.
    uint64_t GetUntoldLooks() const { return m_untoldLooks.load(std::memory_order_relaxed); }
    static constexpr uint32_t kLookMs = 20;

private:
    struct BlockRecord
    {
        int32_t index = -1;
        int32_t frames = 0;
    };

    IAudioFile* CreateRecordingFile(const VT::PXL::FilePath& path, int32_t bits, int32_t channels, int32_t rate,
                                    int32_t framesPerBuffer);
    void RecordFrames(int32_t frames, float* left, float* right, int32_t first);
    static uint32_t WriterMain(void* self);
    void WriterLoop();
    void WriteOneBlock(const BlockRecord& record);
    void WriteLeadingSilence();
    // Writer thread: the write block, filled with `frames` frames as the file stores them (before
    // its byte order), converted and written; a write that fails stops the recording's writes.
    void WriteFilledBlock(int32_t frames);
    void FreePool();

    std::atomic<int32_t>& m_state;
    VT::AFW::PeriodicHandler* m_periodicHandler = nullptr;
    SampleConverter m_converter;
    IAudioFile* m_file = nullptr;
    int32_t m_bufferBytes = 0;
    int32_t m_framesPerBuffer = 0;
    int32_t m_frameBytes = 0;

    // Owned by the audio thread while recording, by the GUI thread otherwise.
    int32_t m_filled = 0;
    int32_t m_current = -1;
    uint64_t m_acceptedFrames = 0;
    uint64_t m_maxFrames = 0;

    TAudioBuf* m_pool[kPoolBlocks] = {};
    os::LockFreeRing<BlockRecord> m_fullBlocks{kPoolBlocks};
    os::LockFreeRing<BlockRecord> m_freeBlocks{kPoolBlocks};

    // Writer thread only.
    IAudioBuf* m_writeBlock = nullptr;

    os::ThreadHandle m_writer = nullptr;
    os::Event m_wake{false, false};
    std::atomic<uint64_t> m_untoldLooks{0};
    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_inside{false};
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_writeFailed{false};
    // errno when the recording's file could not be made (0: no reason known).
    int m_openError = 0;
    std::atomic<bool> m_limitHit{false};
    std::atomic<uint64_t> m_droppedFrames{0};
    // The silent frames the file begins with, handed from the audio thread to the writer, which
    // writes them before the first block.
    std::atomic<uint64_t> m_leadSilence{0};
    // The blocks in m_freeBlocks: the writer adds, the audio thread takes.
    std::atomic<int32_t> m_freeCount{0};

    // GUI thread only.
    uint64_t m_skipRestarts = 0;
    uint64_t m_skippedFrames = 0;
    uint64_t m_skipGone = 0;
    int32_t m_rate = 44100;

    TFileWriteHook* m_writeHook = nullptr;
    uint64_t m_dataByteLimit = kDefaultDataByteLimit;
};
