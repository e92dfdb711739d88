// The stand-in host's Standard MIDI File reader.
#include <cstdint>
#include <string>

#include "host/SmfReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    notara::host::SmfSong song;
    std::string error;
    notara::host::ReadSmf(data, size, song, error);
    return 0;
}
