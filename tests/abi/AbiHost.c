/*
 * A C99 host of NotaraLib.so: loads the library given as argv[1] with dlopen, resolves every
 * exported name and checks the public header's structure layouts at compile time. It then runs
 * one player through the exports, so that a mismatch between the header and the library shows
 * up in values read back from the library.
 */
#include <dlfcn.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "NotaraLib.h"

/* C99 has no static assertion: a negative array size stops the compile. */
#define ABI_CHECK(name, condition) typedef char abi_check_##name[(condition) ? 1 : -1]

ABI_CHECK(event_size, sizeof(HostMidiEvent) == 12);
ABI_CHECK(event_slot, offsetof(HostMidiEvent, slot) == 0);
ABI_CHECK(event_status, offsetof(HostMidiEvent, status) == 4);
ABI_CHECK(event_data1, offsetof(HostMidiEvent, data1) == 5);
ABI_CHECK(event_data2, offsetof(HostMidiEvent, data2) == 6);
ABI_CHECK(event_reserved, offsetof(HostMidiEvent, reserved) == 7);
ABI_CHECK(event_reserved2, offsetof(HostMidiEvent, reserved2) == 8);
ABI_CHECK(info_slots, offsetof(LibInfo, slotCount) == 0);
ABI_CHECK(info_latency, offsetof(LibInfo, latency) == 4);
ABI_CHECK(info_load, offsetof(LibInfo, cpuLoad) == 8);
/* {int32, int32, float, pointer}: the pointer is aligned to its own size. */
ABI_CHECK(info_name, offsetof(LibInfo, collectionName) == (sizeof(void*) == 8 ? 16 : 12));
ABI_CHECK(info_size, sizeof(LibInfo) == (sizeof(void*) == 8 ? 24 : 16));

static const char* const exportNames[] = {
    "VTPlexonLibInit", "VTPlexonLibDeInit", "VTPlexonLibLoadSlot", "VTPlexonLibLoadSlotEx",
    "VTPlexonLibEraseSlot", "VTPlexonLibMuteSlots", "VTPlexonLibSelectSlot",
    "VTPlexonLibSetPlaybackMode", "VTPlexonLibSetSlotParam", "VTPlexonLibGetSlotParam",
    "VTPlexonLibSelectSampleCollection", "VTPlexonLibPlayMidi", "VTPlexonLibSetNotifyProc",
    "VTPlexonLibPrepareRecord", "VTPlexonLibStartRecord", "VTPlexonLibStopRecord",
    "VTPlexonLibOpenPlexonWindow", "VTPlexonLibOpenOptionsDialog", "VTPlexonLibGetLibInfo",
    "VTPlexonLibGetVersion", "VTPlexonLibMouseEvent", "VTAFWEntry", "OsPumpMessages",
    "VTPlexonLibGetSlotLoadReport", "OsRequestStop"};

/* dlsym answers an object pointer; POSIX guarantees it converts to a function pointer. */
#define RESOLVE(library, type, name) ((type)(size_t)dlsym(library, name))

static int failures = 0;

static void Check(int condition, const char* what)
{
    if (!condition) {
        fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

int main(int argc, char** argv)
{
    void* library;
    void* soundSystem;
    void* jackLibrary;
    size_t i;
    void* player = NULL;
    LibInfo info;
    HostMidiEvent event;

    if (argc != 2) {
        fprintf(stderr, "usage: %s NotaraLib.so\n", argv[0]);
        return 2;
    }
    library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    for (i = 0; i < sizeof exportNames / sizeof exportNames[0]; ++i) {
        if (dlsym(library, exportNames[i]) == NULL) {
            fprintf(stderr, "FAILED: %s is not exported\n", exportNames[i]);
            ++failures;
        }
    }
    if (failures != 0)
        return 1;

    {
        int32_t (*getVersion)(void) = RESOLVE(library, int32_t (*)(void), "VTPlexonLibGetVersion");
        int32_t (*init)(void**, int32_t) = RESOLVE(library, int32_t (*)(void**, int32_t), "VTPlexonLibInit");
        void (*deInit)(void*) = RESOLVE(library, void (*)(void*), "VTPlexonLibDeInit");
        int32_t (*getLibInfo)(void*, LibInfo*) =
            RESOLVE(library, int32_t (*)(void*, LibInfo*), "VTPlexonLibGetLibInfo");
        int32_t (*selectCollection)(void*, const char*) =
            RESOLVE(library, int32_t (*)(void*, const char*), "VTPlexonLibSelectSampleCollection");
        int32_t (*playMidi)(void*, const HostMidiEvent*) =
            RESOLVE(library, int32_t (*)(void*, const HostMidiEvent*), "VTPlexonLibPlayMidi");
        void* (*afwEntry)(void*, int32_t) = RESOLVE(library, void* (*)(void*, int32_t), "VTAFWEntry");
        int32_t (*pump)(int32_t) = RESOLVE(library, int32_t (*)(int32_t), "OsPumpMessages");

        Check(getVersion() == NOTARALIB_VERSION, "VTPlexonLibGetVersion");
        Check(afwEntry(NULL, 0) == NULL, "VTAFWEntry before start-up");
        Check(pump(0) == -1, "OsPumpMessages before start-up");

        Check(init(&player, 0) == 1 && player != NULL, "VTPlexonLibInit");
        if (player != NULL) {
            Check(afwEntry(NULL, 0) != NULL, "VTAFWEntry after start-up");
            Check(pump(0) >= 0, "OsPumpMessages on the GUI thread");
            selectCollection(player, "AbiCheck");
            memset(&info, 0xA5, sizeof info);
            Check(getLibInfo(player, &info) == 0, "VTPlexonLibGetLibInfo result");
            Check(info.slotCount == NOTARALIB_SLOT_COUNT, "LibInfo.slotCount");
            Check(info.latency >= 0, "LibInfo.latency");
            Check(info.cpuLoad >= 0.0f && info.cpuLoad <= 100.0f, "LibInfo.cpuLoad");
            Check(info.collectionName != NULL && strcmp(info.collectionName, "AbiCheck") == 0,
                  "LibInfo.collectionName");
            memset(&event, 0, sizeof event);
            event.slot = 0;
            event.status = 0x90;
            event.data1 = 60;
            event.data2 = 100;
            Check(playMidi(player, &event) == 0, "VTPlexonLibPlayMidi");
            deInit(player);
        }
        Check(afwEntry(NULL, 0) != NULL, "the application outlives the last player");
        Check(pump(0) == -1, "OsPumpMessages after shut-down");

        /* Start-up runs again after a full shut-down. */
        player = NULL;
        Check(init(&player, 0) == 1 && player != NULL, "VTPlexonLibInit after shut-down");
        if (player != NULL) {
            Check(pump(0) >= 0, "OsPumpMessages after the second start-up");
            deInit(player);
        }
    }

    /* ALSA keeps its configuration cache for the life of its own library, and JACK's library
     * allocates at its own load and never frees it: this host holds both libraries so that what
     * they keep stays with them. NotaraLib itself is unloaded, and in a sanitizer build whatever
     * start-up made and shut-down did not free is reported as a leak at exit. */
    soundSystem = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    jackLibrary = dlopen("libjack.so.0", RTLD_NOW | RTLD_LOCAL);
    if (dlclose(library) != 0) {
        fprintf(stderr, "FAILED: dlclose: %s\n", dlerror());
        ++failures;
    }
    (void)soundSystem;
    (void)jackLibrary;
    if (failures == 0)
        printf("ABI host: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
