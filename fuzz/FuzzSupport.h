#pragma once
// What the fuzz targets share: the process set-up, a scratch folder for readers that only read
// files, and one engine per process whose samples come from memory.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/text/ContentPath.h"

class MemoryBlock;
class SamplerEngine;
struct ImportArgs;

namespace notara::fuzz {

// Once per process, before the first input: the private heap, message boxes and dialogs that
// answer their default at once without printing, and preference stores in the scratch folder (so
// that a run never touches the user's or the machine's own).
void StartProcess();

// A folder of this process for input files: under /dev/shm when it exists, so that the file
// readers read from memory. Removed at exit.
const std::string& ScratchFolder();

// Writes the input as the file of that name in the scratch folder, replacing what was there, and
// answers its path. Aborts when the file cannot be written: every later input would be wasted.
std::string WriteScratchFile(const char* name, const uint8_t* data, size_t size);

// A content path naming a host file.
ContentPath HostContentPath(const std::string& path);

// The process's engine, made on first use and ready to render. A sample location whose file
// exists loads from it; one that does not loads the file of the same name in the fixture folder
// (NOTARA_FUZZ_SAMPLES, which scripts/fuzz.sh points at the seeds' samples) when there is one,
// and else a short mono float ramp from memory, so that a patch never reaches the missing-sample
// search.
SamplerEngine& Engine();

// Plays every loaded instrument of the engine: a note per zone (the first zones of each), with
// the mod wheel and a pitch bend moved, rendered for a few blocks; aborts on an output sample
// that is not finite or beyond 10^4 of full scale (NOTARA_FUZZ_OUTPUT_LIMIT sets another limit).
// The voices are freed afterwards.
void PlayLoadedInstruments();

// Empties every slot of the engine and unloads every sample, so that no input sees what an
// earlier one loaded.
void ResetEngine();

// The input as a file image in memory; false when it cannot be allocated.
bool CopyToImage(const uint8_t* data, size_t size, MemoryBlock& image);

// The whole import of the input, written as the scratch file of that name, into slot 0 of the
// process's engine, which is emptied again afterwards.
using ImporterFunction = int32_t (*)(SamplerEngine&, int32_t, const ContentPath&, const ImportArgs&);
void ImportScratchFile(ImporterFunction importer, const char* name, const uint8_t* data, size_t size);

} // namespace notara::fuzz
