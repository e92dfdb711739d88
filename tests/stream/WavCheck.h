#pragma once

// Outside checks of written WAV files: python3's struct and wave modules, sndfile-info and soxi.

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace notara::test {

struct CommandResult
{
    int exitCode = -1;
    std::string output;
};

// The system's python3 starts much faster than a version-manager shim found first in PATH.
inline std::string Python3()
{
    return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

inline CommandResult RunCommand(const std::string& command)
{
    CommandResult result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, n);
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Checks the layout the recorder writes (RIFF size = length - 8, data size at 108 = length - 112,
// a whole number of frames) and opens the file with python's wave module. Prints "OK <frames>
// <channels> <bits> <rate>" on success.
inline CommandResult PythonWavCheck(const std::string& path)
{
    static const char* script =
        "import struct,sys,wave\n"
        "p=sys.argv[1]\n"
        "d=open(p,'rb').read()\n"
        "n=len(d)\n"
        "assert d[0:4]==b'RIFF' and d[8:12]==b'WAVE', 'ids'\n"
        "assert struct.unpack('<I',d[4:8])[0]==n-8, 'riff size'\n"
        "assert d[104:108]==b'data', 'data id'\n"
        "ds=struct.unpack('<I',d[108:112])[0]\n"
        "assert ds==n-112, 'data size'\n"
        "ch,rate=struct.unpack('<HI',d[22:28])\n"
        "bits=struct.unpack('<H',d[34:36])[0]\n"
        "assert ds%(ch*((bits+7)//8))==0, 'frame multiple'\n"
        "w=wave.open(p,'rb')\n"
        "print('OK',w.getnframes(),w.getnchannels(),w.getsampwidth()*8,w.getframerate())\n";
    return RunCommand(Python3() + " -c \"$(cat <<'PYEOF'\n" + std::string(script) + "PYEOF\n)\" '" + path + "'");
}

inline std::string OkLine(int frames, int channels = 2, int bits = 16, int rate = 44100)
{
    return "OK " + std::to_string(frames) + " " + std::to_string(channels) + " " + std::to_string(bits) + " " +
           std::to_string(rate) + "\n";
}

} // namespace notara::test
