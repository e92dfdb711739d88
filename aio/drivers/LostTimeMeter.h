#pragma once
// Note runs on the audio thread (a driver's buffer switch); it takes no lock and allocates nothing.

#include <atomic>
#include <cstdint>

// How much real time a driver's buffer switches lost: the song's clock is the monotonic clock,
// and every frame of that clock for which no switch reached the host is missing from a
// recording. Each switch that reaches the host is noted with the clock's time; the lag of the
// frames delivered behind the clock since the timeline began, beyond one period of jitter, is
// counted lost once it is higher than ever before. Late switches that catch up cost nothing;
// cycles a server skipped, a client held still, or a reset's closing and opening do.
//
// A start the driver did not ask for begins a new timeline; a reset the driver asked for keeps
// it, so that the time from the last switch before the reset to the first after it counts, as a
// spell of its own (also where the switch before it was late and raised the count). A
// read while the device runs, or while a reset holds the timeline open, also counts the time
// since the last switch that is past a period (a stall the next switch has not ended yet, as at
// a recording's stop). The counts a read returns are never less than an earlier read's, and what
// reads counted of a stall that a stop cut short stays counted, beneath the losses after it.
class LostTimeMeter
{
public:
    struct Lost
    {
        uint64_t restarts = 0; // spells of lost time
        uint64_t frames = 0;
        uint64_t gone = 0; // resets that found the device no longer there (each one of the spells)
    };

    // GUI thread, at a start: a new timeline unless a reset keeps the old one open. Returns
    // whether the timeline was kept.
    bool Start();
    // GUI thread, at a stop: the time from here on is not lost, unless a reset asked for it.
    void Stop();
    // Any thread: the driver asked for a reset; the timeline of a running device stays open
    // across it.
    void KeepOpen();
    // GUI thread: the device a reset asked for was not there when opened again (its server
    // went away): counted once per reset.
    void NoteGone();
    // Audio thread: a switch of `frames` frames at `rate` reached the host at `nowNs`.
    void Note(int64_t nowNs, int32_t frames, int32_t rate);
    // Any thread: the counts, with the time since the last switch until `nowNs` as above.
    Lost Read(int64_t nowNs) const;

private:
    // The lag of the frames delivered behind the clock at `nowNs`, in frames.
    double Lag(int64_t nowNs) const;
    // What a switch at `nowNs` adds to the counts.
    Lost Rise(int64_t nowNs) const;
    // `lost`, or more where an earlier read returned more; kept for the reads after.
    Lost AtLeastAsRead(Lost lost) const;

    // Written by the audio thread only (the flags also by Start and KeepOpen); read by any, the
    // counts and the timeline between two equal, even values of the sequence (the audio thread
    // never waits for a reader).
    std::atomic<uint32_t> sequence_{0};
    std::atomic<bool> fresh_{true};
    std::atomic<bool> keepOpen_{false}; // a reset was asked for since the last start
    std::atomic<bool> gapOpen_{false}; // kept open until the first switch after the reset
    std::atomic<bool> running_{false}; // started and not stopped
    std::atomic<int64_t> startNs_{0};
    std::atomic<int32_t> rate_{0};
    std::atomic<uint64_t> delivered_{0};
    std::atomic<int32_t> period_{0}; // the last switch's frames
    std::atomic<double> counted_{0.0}; // the lag already counted (or forgiven as jitter)
    std::atomic<bool> raising_{false}; // the last switch raised the count: one spell
    std::atomic<uint64_t> restarts_{0};
    std::atomic<uint64_t> frames_{0};
    std::atomic<uint64_t> gone_{0};
    std::atomic<bool> goneNoted_{false}; // the reset asked for last found the device gone
    // The most any read returned (a stall a stop cut short leaves its time counted).
    mutable std::atomic<uint64_t> readRestarts_{0};
    mutable std::atomic<uint64_t> readFrames_{0};
    // Written by Start only: what reads counted of stalls that stops cut short, so that the
    // losses after them add to it rather than vanish under it.
    std::atomic<uint64_t> carriedRestarts_{0};
    std::atomic<uint64_t> carriedFrames_{0};
};
