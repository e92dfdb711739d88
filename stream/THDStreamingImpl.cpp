#include "stream/THDStreamingImpl.h"

#include "platform/pxl/FatalError.h"
#include "os/HostPath.h"
#include "os/audio/AudioDevices.h"
#include "os/audio/RenderClock.h"
#include "stream/Basement.h"
#include "stream/TAudioBuf.h"
#include "stream/TAudioFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

namespace {

// 32767/32768: the largest magnitude that converts to 16 bits without reaching full scale.
constexpr float kClampLimit = 0.999969482421875f;

void ClampInPlace(float* samples, int32_t from, int32_t to)
{
    if (samples == nullptr)
        return;
    for (int32_t i = from; i < to; ++i) {
        const float x = samples[i];
        if (std::isnan(x))
            samples[i] = 0.0f;
        else if (x > kClampLimit)
            samples[i] = kClampLimit;
        else if (x < -kClampLimit)
            samples[i] = -kClampLimit;
    }
}

// Where a stored (Windows-form) path lies on this machine, for the messages the user reads.
std::string HostPathText(const char* storedText)
{
    const std::string host = os::ToHostPath(storedText != nullptr ? storedText : "");
    return host.empty() && storedText != nullptr ? storedText : host;
}

// "The file PATH cannot be opened for writing.\n" with the host path.
TStr CannotOpenText(const VT::PXL::FilePath& path)
{
    return TStr("The file ") + TStr(HostPathText(path.GetFullText()).c_str()) +
           TStr(" cannot be opened for writing.\n");
}

// The failing step's text, then the system's reason on a line of its own (a missing folder and a
// read-only one read alike otherwise).
TStr WithReason(const char* what, int error)
{
    TStr text(what);
    if (error != 0)
        text = text + TStr("\n") + TStr(std::strerror(error));
    return text;
}

} // namespace

THDStreamingImpl::THDStreamingImpl(std::atomic<int32_t>& state)
    : m_state(state), m_periodicHandler(VT::AFW::RegisterPeriodicHandler(this, 40, 10))
{
}

THDStreamingImpl::~THDStreamingImpl()
{
    EndHDRecordingJob();
    VT::AFW::UnregisterPeriodicHandler(this, m_periodicHandler);
}

IAudioFile* THDStreamingImpl::CreateRecordingFile(const VT::PXL::FilePath& path, int32_t bits, int32_t channels,
                                                  int32_t rate, int32_t framesPerBuffer)
{
    IAudioFile* file = CreateAudioFileForPath(path);
    errno = 0;
    try {
        auto* audioFile = dynamic_cast<TAudioFile*>(file);
        audioFile->SetPath(path);
        audioFile->GetFile().SetWriteHook(m_writeHook);
        audioFile->GetFile().OpenForWriting(audioFile->GetPath());
        file->SetFormat(0, 1, bits, channels, rate, 0x40000, 0);
        audioFile->SetFrameCount(framesPerBuffer);
        audioFile->SetLoopOn(0);
        audioFile->SetLoopAlternating(0);
        audioFile->SetLoopFlag(0);
        audioFile->SetLoopStart(0);
        audioFile->SetLoopEnd(1);
        audioFile->SetRootKey(60);
        file->WriteHeader();
    } catch (...) {
        m_openError = errno;
        IBase::Release(file);
        throw;
    }
    return file;
}

void THDStreamingImpl::BeginHDRecordingJob(const VT::PXL::FilePath& path, int32_t bits, int32_t channels,
                                           int32_t rate)
{
    if (m_state.load(std::memory_order_acquire) == 2)
        return;
    IBase::Release(m_file);
    m_file = nullptr;
    const int32_t bytesPerSample = (bits + 7) / 8;
    if (path.Exists() && !VT::PXL::DeleteFileAtPath(path.GetFullText())) {
        const std::string text = std::string("The file ") + HostPathText(path.GetFullText()) +
                                 " cannot be used for recording: a File with the same name already exists and "
                                 "cannot be deleted.\n";
        VT::PXL::ShowMessageBox(text.c_str(), 0, 7);
        m_state.store(0, std::memory_order_release);
        return;
    }
    if (bytesPerSample <= 0 || channels <= 0) {
        ShowLibraryMessage(CannotOpenText(path));
        return;
    }
    m_bufferBytes = kBufferBytes;
    int32_t framesPerBuffer = kBufferBytes / bytesPerSample / channels;
    m_openError = 0;
    try {
        m_file = CreateRecordingFile(path, bits, channels, rate, framesPerBuffer);
        framesPerBuffer = kBufferBytes / m_file->GetBytesPerSample() / m_file->GetChannels();
        m_writeBlock = m_file->BeginWrite(framesPerBuffer);
        m_framesPerBuffer = framesPerBuffer;
        m_frameBytes = m_file->GetBytesPerSample() * m_file->GetChannels();
        for (TAudioBuf*& block : m_pool)
            block = new TAudioBuf(0, 1, m_file->GetBits(), m_file->GetChannels(), rate, framesPerBuffer, 0);
    } catch (const std::exception& error) {
        ShowLibraryMessage(CannotOpenText(path) + WithReason(error.what(), m_openError));
        FreePool();
        IBase::Release(m_file);
        m_file = nullptr;
        m_state.store(0, std::memory_order_release);
        return;
    }
    m_converter.Configure(channels, false, 32, m_file->GetChannels(), m_file->IsInterleaved() != 0,
                          m_file->GetBytesPerSample() * 8);

    BlockRecord record;
    while (m_fullBlocks.TryPop(record)) {
    }
    while (m_freeBlocks.TryPop(record)) {
    }
    for (int32_t i = 1; i < kPoolBlocks; ++i)
        m_freeBlocks.TryPush(BlockRecord{i, 0});
    m_freeCount.store(kPoolBlocks - 1, std::memory_order_release);
    m_current = 0;
    m_filled = 0;
    m_acceptedFrames = 0;
    m_maxFrames = m_dataByteLimit / static_cast<uint64_t>(m_frameBytes);
    m_droppedFrames.store(0, std::memory_order_relaxed);
    m_leadSilence.store(0, std::memory_order_relaxed);
    m_writeFailed.store(false, std::memory_order_relaxed);
    m_limitHit.store(false, std::memory_order_relaxed);
    m_skipRestarts = 0;
    m_skippedFrames = 0;
    m_skipGone = 0;
    m_rate = rate > 0 ? rate : 44100;
    m_quit.store(false, std::memory_order_relaxed);
    m_stopping.store(false, std::memory_order_seq_cst);

    m_writer = os::CreateThread(&THDStreamingImpl::WriterMain, this, 0, false, nullptr);
    if (m_writer == nullptr) {
        ShowLibraryMessage(CannotOpenText(path));
        m_file->EndWrite();
        FreePool();
        IBase::Release(m_file);
        m_file = nullptr;
        m_state.store(0, std::memory_order_release);
        return;
    }
    // Last: the audio thread records only once everything above is in place.
    m_state.store(2, std::memory_order_release);
}

void THDStreamingImpl::ProcessAudio(int32_t count, float* left, float* right, int32_t first)
{
    if (first < 0)
        first = 0;
    ClampInPlace(left, first, count);
    ClampInPlace(right, first, count);
    if (m_state.load(std::memory_order_acquire) != 2)
        return;
    // The stop's handshake: "inside" is raised before "stopping" is read, and the stop raises
    // "stopping" before it reads "inside" (both sequentially consistent), so either this block
    // sees the stop coming or the stop waits for this block to leave.
    m_inside.store(true, std::memory_order_seq_cst);
    if (!m_stopping.load(std::memory_order_seq_cst) && m_state.load(std::memory_order_acquire) == 2 && count > first)
        RecordFrames(count - first, left, right, first);
    m_inside.store(false, std::memory_order_release);
}

void THDStreamingImpl::LeadWithSilence(uint64_t frames)
{
    if (m_state.load(std::memory_order_acquire) != 2 || m_acceptedFrames != 0 || frames == 0)
        return;
    if (frames > m_maxFrames) {
        frames = m_maxFrames;
        m_limitHit.store(true, std::memory_order_relaxed);
    }
    m_acceptedFrames = frames;
    // Before any block is handed over: the writer that takes the first block sees it.
    m_leadSilence.store(frames, std::memory_order_release);
}

void THDStreamingImpl::RecordFrames(int32_t frames, float* left, float* right, int32_t first)
{
    void* const source[2] = {left, right};
    while (frames > 0) {
        if (m_writeFailed.load(std::memory_order_relaxed))
            return;
        if (m_current < 0) {
            BlockRecord record;
            if (!m_freeBlocks.TryPop(record)) {
                m_droppedFrames.fetch_add(static_cast<uint64_t>(frames), std::memory_order_relaxed);
                return;
            }
            m_freeCount.fetch_sub(1, std::memory_order_acq_rel);
            m_current = record.index;
            m_filled = 0;
        }
        const int32_t room = m_framesPerBuffer - m_filled;
        if (room <= 0) {
            // A full block goes to the writer when the next frames arrive; the full ring has a
            // cell for every pool block, so the push cannot fail.
            m_fullBlocks.TryPush(BlockRecord{m_current, m_framesPerBuffer});
            m_current = -1;
            continue;
        }
        const uint64_t allowed = m_maxFrames - m_acceptedFrames;
        if (allowed == 0) {
            m_limitHit.store(true, std::memory_order_relaxed);
            return;
        }
        int32_t take = room < frames ? room : frames;
        if (static_cast<uint64_t>(take) > allowed)
            take = static_cast<int32_t>(allowed);
        m_converter.Convert(source, first, m_pool[m_current]->GetBuffers(), m_filled, take);
        m_filled += take;
        m_acceptedFrames += static_cast<uint64_t>(take);
        frames -= take;
        first += take;
    }
}

uint32_t THDStreamingImpl::WriterMain(void* self)
{
    static_cast<THDStreamingImpl*>(self)->WriterLoop();
    return 0;
}

void THDStreamingImpl::WriterLoop()
{
    for (;;) {
        // The stop queues its last block before it raises quit, so a quit seen here means the
        // drain below takes every block there will be.
        const bool quitting = m_quit.load(std::memory_order_acquire);
        BlockRecord record;
        while (m_fullBlocks.TryPop(record)) {
            WriteLeadingSilence();
            WriteOneBlock(record);
            m_freeBlocks.TryPush(BlockRecord{record.index, 0});
            m_freeCount.fetch_add(1, std::memory_order_acq_rel);
            // A render clock that waits for room goes on at once, not after the other blocks'
            // writes (no system call while none waits).
            os::audio::NotifyRenderClockDevices();
        }
        if (quitting) {
            WriteLeadingSilence();
            return;
        }
        // A render held for room wakes the writer (WakeWriter) before it waits; a look that finds
        // one held without that wake is counted.
        if (m_wake.Wait(kLookMs) == os::WaitResult::TimedOut && os::audio::IsRenderClockHeldByGate() && !HasFreeBlock())
            m_untoldLooks.fetch_add(1, std::memory_order_relaxed);
    }
}

void THDStreamingImpl::WriteOneBlock(const BlockRecord& record)
{
    if (m_writeFailed.load(std::memory_order_relaxed) || record.frames <= 0 || m_writeBlock == nullptr)
        return;
    std::memcpy(m_writeBlock->GetBuffers()[0], m_pool[record.index]->GetBuffers()[0],
                static_cast<size_t>(record.frames) * static_cast<size_t>(m_frameBytes));
    WriteFilledBlock(record.frames);
}

void THDStreamingImpl::WriteFilledBlock(int32_t frames)
{
    m_file->ConvertWriteBlock(m_writeBlock, frames, 0);
    const int32_t before = m_file->GetStreamState()->successfulWrites;
    m_writeBlock = m_file->WriteBlock(frames);
    if (m_file->GetStreamState()->successfulWrites == before)
        m_writeFailed.store(true, std::memory_order_relaxed);
}

void THDStreamingImpl::WriteLeadingSilence()
{
    uint64_t frames = m_leadSilence.exchange(0, std::memory_order_acquire);
    while (frames > 0 && !m_writeFailed.load(std::memory_order_relaxed) && m_writeBlock != nullptr) {
        const int32_t chunk = int32_t(std::min<uint64_t>(frames, uint64_t(m_framesPerBuffer)));
        // Zero bytes, converted as the file stores its samples (8-bit WAV's silence is 128).
        std::memset(m_writeBlock->GetBuffers()[0], 0, static_cast<size_t>(chunk) * static_cast<size_t>(m_frameBytes));
        WriteFilledBlock(chunk);
        frames -= uint64_t(chunk);
    }
}

void THDStreamingImpl::FreePool()
{
    for (TAudioBuf*& block : m_pool) {
        IBase::Release(block);
        block = nullptr;
    }
}

void THDStreamingImpl::NoteSkippedOutput(uint64_t restarts, uint64_t frames, uint64_t gone)
{
    m_skipRestarts = restarts;
    m_skippedFrames = frames;
    m_skipGone = std::min(gone, restarts);
}

void THDStreamingImpl::EndHDRecordingJob()
{
    if (m_file == nullptr || m_writer == nullptr) {
        m_current = -1;
        m_state.store(0, std::memory_order_release);
        return;
    }
    m_stopping.store(true, std::memory_order_seq_cst);
    while (m_inside.load(std::memory_order_seq_cst))
        std::this_thread::yield();

    if (m_current >= 0 && m_filled > 0)
        m_fullBlocks.TryPush(BlockRecord{m_current, m_filled});
    m_current = -1;
    m_filled = 0;
    m_quit.store(true, std::memory_order_release);
    m_wake.Set();
    os::WaitForThread(m_writer, os::kInfinite);
    os::CloseThreadHandle(m_writer);
    m_writer = nullptr;

    const int32_t framesKept = m_file->EndWrite();
    const std::string pathText = HostPathText(m_file->GetPath().GetFullText());
    m_writeBlock = nullptr;
    IBase::Release(m_file);
    m_file = nullptr;
    FreePool();
    m_state.store(0, std::memory_order_release);

    const uint64_t dropped = m_droppedFrames.load(std::memory_order_relaxed);
    const bool failed = m_writeFailed.load(std::memory_order_relaxed);
    const bool limit = m_limitHit.load(std::memory_order_relaxed);
    const bool skipped = m_skippedFrames > 0;
    if (dropped > 0 || failed || limit || skipped) {
        std::string text = "The recording " + pathText + " is incomplete:";
        if (skipped) {
            char line[200];
            auto times = [](uint64_t count) {
                return count == 1 ? std::string("once") : std::to_string(count) + " times";
            };
            // A device whose server went away is said to have, not to have fallen behind then.
            const uint64_t behind = m_skipRestarts - m_skipGone;
            std::string what;
            if (m_skipGone > 0)
                what = " the audio device's server went away" + (m_skipGone > 1 ? " " + times(m_skipGone) : std::string());
            // A take short of its clock's frames where the device counted no fall says so
            // without a count.
            if (behind > 0 || m_skipGone == 0)
                what += (m_skipGone > 0 ? " and the device" : " the audio device") + std::string(" fell behind real time") +
                        (behind > 0 ? " " + times(behind) : std::string());
            // Hundredths, or thousandths for a loss under a tenth, so that a small one never
            // reads as none.
            const double seconds = double(m_skippedFrames) / m_rate;
            std::snprintf(line, sizeof line, "; about %.*f s of the song are missing from the recording.",
                          seconds < 0.095 ? 3 : 2, seconds < 0.0005 ? 0.001 : seconds);
            text += what + line;
        }
        if (dropped > 0)
            text += " " + std::to_string(dropped) + " frames were dropped because the disk did not keep up.";
        if (failed)
            text += " A write to the disk failed.";
        if (limit)
            text += " The file reached the largest size a WAV file can hold.";
        text += " The file holds " + std::to_string(framesKept) + " frames.\n";
        ShowLibraryMessage(TStr(text.c_str()));
    }
}
