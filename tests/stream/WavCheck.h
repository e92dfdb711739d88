#pragma once

// Outside checks of written WAV and AIFF files: python3's struct and wave modules, sndfile-info
// and soxi.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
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

// The number after a label of sox's "stat" report ("Rough   frequency", ...), NaN when missing.
inline double SoxStatValue(const std::string& stat, const std::string& label)
{
    const size_t at = stat.find(label);
    if (at == std::string::npos)
        return NAN;
    const size_t colon = stat.find(':', at);
    return colon == std::string::npos ? NAN : std::strtod(stat.c_str() + colon + 1, nullptr);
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

// The python3 lines that check the AIFF layout the recorder writes in the bytes d of n: FORM size
// = length - 8, COMM at 12, MARK at 38, INST at 64, SSND at 92 with size = length - 100, offset and
// block size 0, data = COMM frames x channels x bytes. They leave fr, ch, bits and rate set.
inline const char* AiffCheckLines()
{
    return "def ext(b):\n"
           "    e,m=struct.unpack('>HQ',b)\n"
           "    s=-1 if e&0x8000 else 1\n"
           "    e&=0x7fff\n"
           "    return 0.0 if e==0 and m==0 else s*m*2.0**(e-16383-63)\n"
           "def aiff(p):\n"
           "    d=open(p,'rb').read(); n=len(d)\n"
           "    assert d[0:4]==b'FORM' and d[8:12]==b'AIFF', 'ids'\n"
           "    assert struct.unpack('>I',d[4:8])[0]==n-8, 'form size'\n"
           "    assert d[12:16]==b'COMM' and struct.unpack('>I',d[16:20])[0]==18, 'comm'\n"
           "    ch,fr,bits=struct.unpack('>HIH',d[20:28]); rate=ext(d[28:38])\n"
           "    assert d[38:42]==b'MARK' and d[64:68]==b'INST' and d[92:96]==b'SSND', 'chunk ids'\n"
           "    assert struct.unpack('>I',d[96:100])[0]==n-100, 'ssnd size'\n"
           "    assert struct.unpack('>II',d[100:108])==(0,0), 'ssnd offset'\n"
           "    assert n-108==fr*ch*((bits+7)//8), 'frames'\n"
           "    return fr,ch,bits,(int(rate) if rate==int(rate) else rate)\n";
}

// PythonWavCheck for the AIFF layout, read with struct alone.
inline CommandResult PythonAiffCheck(const std::string& path)
{
    const std::string script = std::string("import struct,sys\n") + AiffCheckLines() +
                               "print('OK',*aiff(sys.argv[1]))\n";
    return RunCommand(Python3() + " -c \"$(cat <<'PYEOF'\n" + script + "PYEOF\n)\" '" + path + "'");
}

inline bool IsAiffPath(const std::string& path)
{
    return path.size() >= 4 && path.compare(path.size() - 4, 4, ".aif") == 0;
}

// The layout check of the recording's format, chosen by the path's extension.
inline CommandResult PythonRecordingCheck(const std::string& path)
{
    return IsAiffPath(path) ? PythonAiffCheck(path) : PythonWavCheck(path);
}

// Checks many recordings in one python3 run: the layout of PythonWavCheck or, for ".aif" paths,
// of PythonAiffCheck, 16-bit stereo. The list of paths goes to listFile. Answers the frame count
// of each file in order; a failed check answers an empty vector and leaves python's message in
// *output.
inline std::vector<int> PythonWavChecks(const std::vector<std::string>& paths, const std::string& listFile,
                                        std::string* output)
{
    {
        std::ofstream out(listFile);
        for (const std::string& p : paths)
            out << p << "\n";
    }
    const std::string script =
        std::string("import struct,sys,wave\n") + AiffCheckLines() +
        "for p in open(sys.argv[1]).read().split():\n"
        "    if p.endswith('.aif'):\n"
        "        fr,ch,bits,rate=aiff(p)\n"
        "        assert ch==2 and bits==16, p\n"
        "        print(fr)\n"
        "        continue\n"
        "    d=open(p,'rb').read(); n=len(d)\n"
        "    assert d[0:4]==b'RIFF' and struct.unpack('<I',d[4:8])[0]==n-8, p\n"
        "    assert d[104:108]==b'data' and struct.unpack('<I',d[108:112])[0]==n-112, p\n"
        "    assert (n-112)%4==0, p\n"
        "    w=wave.open(p,'rb')\n"
        "    assert w.getnchannels()==2 and w.getsampwidth()==2, p\n"
        "    print(w.getnframes())\n";
    const CommandResult check =
        RunCommand(Python3() + " -c \"$(cat <<'PYEOF'\n" + script + "PYEOF\n)\" '" + listFile + "'");
    *output = check.output;
    std::vector<int> frames;
    if (check.exitCode != 0)
        return frames;
    std::istringstream in(check.output);
    for (int n; in >> n;)
        frames.push_back(n);
    return frames;
}

// sndfile-info's report of a file with frames (it reports an error for a valid 0-frame file).
// Empty when it read the file without error and found exactly that many frames.
inline std::string SndfileFramesMismatch(const std::string& path, int frames)
{
    const CommandResult info = RunCommand("sndfile-info '" + path + "'");
    if (info.output.find("rror") == std::string::npos &&
        info.output.find("Frames      : " + std::to_string(frames)) != std::string::npos)
        return {};
    return info.output;
}

inline std::string OkLine(int frames, int channels = 2, int bits = 16, int rate = 44100)
{
    return "OK " + std::to_string(frames) + " " + std::to_string(channels) + " " + std::to_string(bits) + " " +
           std::to_string(rate) + "\n";
}

} // namespace notara::test
