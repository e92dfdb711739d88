#pragma once
// The SoundFont bank the SoundFont benchmarks read: NOTARA_SF2_BANK, else the fluid-soundfont-gm
// bank, else TimGM6mb (each found through dpkg); empty when there is none.

#include <cstdio>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "platform/memory/PrivateHeap.h"

namespace sf2_bench {

inline std::string FromDpkg(const char* package, const char* suffix)
{
    const std::string command = std::string("dpkg -L ") + package + " 2>/dev/null | grep -i '" + suffix + "$' | head -n 1";
    std::string found;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[1024];
        if (fgets(line, sizeof line, pipe) != nullptr)
            found = line;
        pclose(pipe);
    }
    while (!found.empty() && (found.back() == '\n' || found.back() == '\r'))
        found.pop_back();
    return found;
}

inline const std::string& BankFile()
{
    static const std::string bank = [] {
        if (const char* named = std::getenv("NOTARA_SF2_BANK"); named != nullptr && named[0] != '\0')
            return std::string(named);
        std::string found = FromDpkg("fluid-soundfont-gm", "FluidR3_GM\\.sf2");
        return found.empty() ? FromDpkg("timgm6mb-soundfont", "TimGM6mb\\.sf2") : found;
    }();
    return bank;
}

// Whether a benchmark can run: the bank is there (else the benchmark is skipped with a reason)
// and the private heap exists.
inline bool BankReady(benchmark::State& state)
{
    if (BankFile().empty()) {
        state.SkipWithError("missing outside file: a SoundFont bank (NOTARA_SF2_BANK, FluidR3_GM.sf2 of fluid-soundfont-gm "
                            "or TimGM6mb.sf2 of timgm6mb-soundfont)");
        return false;
    }
    if (!PrivateHeap::Exists())
        PrivateHeap::Create();
    return true;
}

} // namespace sf2_bench
