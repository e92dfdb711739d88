/*
 * NotaraLib.h: the C interface of the NotaraLib player library.
 *
 * A host loads NotaraLib.so (dlopen) and calls these functions on one thread,
 * its GUI thread: the thread of the first VTPlexonLibInit. The library starts
 * on the first VTPlexonLibInit and shuts down on the last VTPlexonLibDeInit.
 *
 * Valid C99 and C++. Handles are opaque pointers (the address of a player).
 * Every per-player function given a null handle does nothing and returns 0,
 * or -1 where it has failure codes.
 *
 * The byte layouts below are those of the platform the library is built for.
 * On LP64 LibInfo is 24 bytes with its pointer at offset 16; binary
 * compatibility with 32-bit hosts (where it is 16 bytes) is not promised.
 */
#ifndef NOTARALIB_H
#define NOTARALIB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Value of VTPlexonLibGetVersion. */
#define NOTARALIB_VERSION 0x06010603

/* Number of player slots (LibInfo.slotCount). */
#define NOTARALIB_SLOT_COUNT 32

/* One MIDI event for a slot; 12 bytes: offsets 0, 4, 5, 6, 7, 8. */
typedef struct HostMidiEvent {
    int32_t slot;      /* target slot 0..31 */
    uint8_t status;    /* status byte; only the upper four bits count, the slot gives the channel */
    uint8_t data1;
    uint8_t data2;
    uint8_t reserved;  /* unused */
    int32_t reserved2; /* unused */
} HostMidiEvent;

/* Filled by VTPlexonLibGetLibInfo. */
typedef struct LibInfo {
    int32_t slotCount;          /* always 32 */
    int32_t latency;            /* active audio device latency in ms, 0 when unknown */
    float cpuLoad;              /* audio processor load in whole percent */
    const char* collectionName; /* the player's current collection; valid until it changes
                                   or the player is destroyed */
} LibInfo;

/* Notify events (first argument of NotifyProc). */
enum {
    NOTARALIB_NOTIFY_SETUP_OPENING = 0, /* value 0 */
    NOTARALIB_NOTIFY_SETUP_CLOSED = 1,  /* value 0 */
    NOTARALIB_NOTIFY_WINDOW_CLOSED = 2, /* value 0 */
    NOTARALIB_NOTIFY_SLOT_PARAM = 3,    /* value: address of int32_t[3] {slot, parameter, value},
                                           valid during the call only */
    NOTARALIB_NOTIFY_SLOT_SELECTED = 4, /* value: the slot */
    NOTARALIB_NOTIFY_KEY_PRESSED = 5,   /* value: character code, sign-extended from 8 bits */
    NOTARALIB_NOTIFY_USE_ECO_SET = 6,   /* value: 0 or 1 */
    NOTARALIB_NOTIFY_ANIMATE_KEYBOARD = 7 /* value: 0 or 1 */
};

/* Host callback, called on the GUI thread. Its result is ignored except for
 * event 1 raised by VTPlexonLibOpenOptionsDialog, which returns it. */
typedef int32_t (*NotifyProc)(int32_t event, intptr_t value, void* user);

/* Creates a player; 1 with *handle set, or -1 with *handle null (also for a
 * null out-pointer). systemHandle is handed to the audio host. */
int32_t VTPlexonLibInit(void** handle, int32_t systemHandle);
/* Stops the audio and destroys the player; the last one shuts the library down. */
void VTPlexonLibDeInit(void* handle);

/* Shows (show != 0) or hides the player window; the native window id, or 0. */
int32_t VTPlexonLibOpenPlexonWindow(void* handle, int32_t parent, uint8_t show);
/* Opens the audio setup; 1 in playback mode, else the callback's answer to event 1. */
uint8_t VTPlexonLibOpenOptionsDialog(void* handle, int32_t unused);

/* Loads instrument `instrument` of the current collection into `slot` (0..31).
 * 1 on success, or a negative code: -1 bad slot, -5 newer version,
 * -8 not a patch, -10 unreadable or missing, others as the loader reports. */
int32_t VTPlexonLibLoadSlot(void* handle, int32_t slot, int32_t instrument);
/* As VTPlexonLibLoadSlot from the named collection; the current one is kept. */
int32_t VTPlexonLibLoadSlotEx(void* handle, int32_t slot, int32_t instrument, const char* collection);
int32_t VTPlexonLibEraseSlot(void* handle, int32_t slot);
int32_t VTPlexonLibMuteSlots(void* handle, int32_t mute);
int32_t VTPlexonLibSelectSlot(void* handle, int32_t slot);
int32_t VTPlexonLibSetPlaybackMode(void* handle, int32_t on);
/* Parameters 0..20; values mostly in units of 1/10000. */
int32_t VTPlexonLibSetSlotParam(void* handle, int32_t slot, int32_t parameter, int32_t value);
/* Not supported: always -1. */
int32_t VTPlexonLibGetSlotParam(void* handle, int32_t slot, int32_t parameter);
/* What the slot's last load left out: the samples its instrument is without (not found, or
 * refused by the sample readers, and zones left without one), 0 when it is whole; -1 for a bad
 * slot or one without an instrument. With a text of size > 0 it receives, cut to size and always
 * terminated, "patch\t<path>\n" for the patch file the last load read or looked for, then a
 * line per file those samples were to come from: "<samples>\t<missing|unreadable>\t<path>\n"
 * (a bank once for all of its samples; paths as the host names them where the drive map
 * resolves them). An unreadable file the readers know but do not read has a fourth field, what
 * they say of it: "\t<why>" before the newline (for instance "a Giga file of version 3, which
 * this system does not read"). */
int32_t VTPlexonLibGetSlotLoadReport(void* handle, int32_t slot, char* text, int32_t size);
/* Selects the collection (at most 1023 characters are kept). */
int32_t VTPlexonLibSelectSampleCollection(void* handle, const char* name);
/* Queues one event for the audio thread; the event is read during the call only. */
int32_t VTPlexonLibPlayMidi(void* handle, const HostMidiEvent* event);
/* A null procedure switches notification off. */
int32_t VTPlexonLibSetNotifyProc(void* handle, NotifyProc proc, void* user);

/* Recording of the player's first output pair. mode 0 = WAV. */
int32_t VTPlexonLibPrepareRecord(void* handle, const char* fileName, int32_t mode);
/* 1 when the recorder runs, else -1. */
int32_t VTPlexonLibStartRecord(void* handle);
/* Waits until the audio thread has left the recorder, then closes the file. In real
 * time the take first gets its audio up to the call's time on its own clock, while the device
 * still delivers it (a device that delivers nothing for two seconds is not waited for). */
int32_t VTPlexonLibStopRecord(void* handle);

/* Fills *info; a null info is ignored. */
int32_t VTPlexonLibGetLibInfo(void* handle, LibInfo* info);
/* NOTARALIB_VERSION; needs no player. */
int32_t VTPlexonLibGetVersion(void);
/* Does nothing; 0. */
int32_t VTPlexonLibMouseEvent(void* handle);

/* The framework's application object for an index of 0 or below (null
 * before the first VTPlexonLibInit); null for a positive index. The first
 * argument is ignored. */
void* VTAFWEntry(void* unused, int32_t index);

/* GUI message pump for hosts without a native loop the library can hook:
 * on the GUI thread waits up to timeoutMs for the next due timer or posted
 * message, dispatches everything due and returns how many it dispatched;
 * -1 before start-up or on another thread. */
int32_t OsPumpMessages(int32_t timeoutMs);

/* Asks the GUI thread to stop whatever holds it: from then on every open
 * dialog ends as cancelled, every message box answers its Cancel (or No),
 * a file dialog chooses nothing and a load counts as cancelled, so that the
 * host's own pump gets its thread back. Any thread; safe in a signal
 * handler. It holds until the library shuts down (the last
 * VTPlexonLibDeInit). */
void OsRequestStop(void);

#ifdef __cplusplus
}
#endif

#endif /* NOTARALIB_H */
