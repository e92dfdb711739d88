// A stand-in for NotaraLib.so that the host tests load with --lib: it answers the exports
// notara-host calls and writes one line per call of interest to the file named by
// FAKE_NOTARA_LOG, "<seconds> <call> <arguments>" on CLOCK_MONOTONIC. Its "audio" runs in
// OsPumpMessages: each pump while recording appends 10 ms of silence to the WAV file (the first
// time logged as "frames"), the way the real recorder's file grows once audio has run.
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "player/include/NotaraLib.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

int player = 0;
std::string recordPath;
FILE* record = nullptr;
uint32_t dataBytes = 0;

double Now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void Log(const char* format, int a = 0, int b = 0, int c = 0, int d = 0)
{
    const char* path = std::getenv("FAKE_NOTARA_LOG");
    if (path == nullptr)
        return;
    if (FILE* log = std::fopen(path, "a")) {
        std::fprintf(log, "%.4f ", Now());
        std::fprintf(log, format, a, b, c, d);
        std::fputc('\n', log);
        std::fclose(log);
    }
}

void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// A 44-byte header of 16-bit stereo at 44100 Hz with `bytes` of data.
void WriteHeader(FILE* file, uint32_t bytes)
{
    uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                     1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0, 'd', 'a', 't', 'a'};
    Put32(h + 4, 36 + bytes);
    Put32(h + 40, bytes);
    std::fseek(file, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, file);
    std::fseek(file, 0, SEEK_END);
}

} // namespace

FAKE_EXPORT int32_t VTPlexonLibInit(void** handle, int32_t)
{
    *handle = &player;
    return 1;
}

FAKE_EXPORT void VTPlexonLibDeInit(void*) {}

FAKE_EXPORT int32_t VTPlexonLibGetVersion(void)
{
    return NOTARALIB_VERSION;
}

FAKE_EXPORT int32_t VTPlexonLibSelectSampleCollection(void*, const char*)
{
    return 1;
}

FAKE_EXPORT int32_t VTPlexonLibLoadSlot(void*, int32_t, int32_t)
{
    return 1;
}

// With FAKE_NOTARA_MISSING_FILES=N, each slot's instrument lacks one sample in each of N files of
// long names; the report is cut to the room given, as the library's is.
FAKE_EXPORT int32_t VTPlexonLibGetSlotLoadReport(void*, int32_t, char* text, int32_t size)
{
    const char* count = std::getenv("FAKE_NOTARA_MISSING_FILES");
    const int32_t missing = count != nullptr ? std::atoi(count) : 0;
    std::string report = "patch\t/fake/instruments/1.vpi\n";
    for (int32_t i = 0; i < missing; ++i)
        report += "1\tmissing\t/fake/samples/a-sample-whose-name-is-long-enough-to-fill-the-report-" +
                  std::to_string(i) + ".wav\n";
    if (text != nullptr && size > 0) {
        const size_t n = std::min(report.size(), size_t(size) - 1);
        std::memcpy(text, report.data(), n);
        text[n] = '\0';
    }
    return missing;
}

FAKE_EXPORT int32_t VTPlexonLibGetLibInfo(void*, LibInfo* info)
{
    *info = LibInfo{NOTARALIB_SLOT_COUNT, 10, 0.0f, ""};
    return 1;
}

FAKE_EXPORT int32_t VTPlexonLibPrepareRecord(void*, const char* fileName, int32_t)
{
    recordPath = fileName;
    return 1;
}

FAKE_EXPORT int32_t VTPlexonLibStartRecord(void*)
{
    record = std::fopen(recordPath.c_str(), "wb");
    if (record == nullptr)
        return -1;
    dataBytes = 0;
    WriteHeader(record, 0);
    std::fflush(record);
    Log("record");
    return 1;
}

FAKE_EXPORT int32_t VTPlexonLibStopRecord(void*)
{
    Log("stop");
    if (record != nullptr) {
        WriteHeader(record, dataBytes);
        std::fclose(record);
        record = nullptr;
    }
    return 0;
}

FAKE_EXPORT int32_t VTPlexonLibPlayMidi(void*, const HostMidiEvent* event)
{
    Log("midi %d %02X %d %d", event->slot, event->status, event->data1, event->data2);
    return 1;
}

FAKE_EXPORT int32_t VTPlexonLibMuteSlots(void*, int32_t mute)
{
    Log("mute %d", mute);
    return 1;
}

FAKE_EXPORT int32_t OsPumpMessages(int32_t timeoutMs)
{
    if (timeoutMs > 0) {
        timespec t{0, long(timeoutMs) * 1000000L};
        nanosleep(&t, nullptr);
    }
    if (record != nullptr) {
        static const uint8_t silence[1764] = {}; // 441 frames
        if (dataBytes == 0)
            Log("frames");
        std::fwrite(silence, 1, sizeof silence, record);
        std::fflush(record);
        dataBytes += sizeof silence;
    }
    return 0;
}
