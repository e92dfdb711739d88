#pragma once

// Programs for AKAI disc images written by tests/tools/akai_image.py: keygroups with neutral
// bytes (every key and velocity, no tune, no filter, a full-sustain volume envelope, no output)
// and the fields a test names, and an engine that reads its samples from those images.

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/text/AkaiAccess.h"
#include "importers/akai/AkaiAccessLayer.h"
#include "platform/text/ContentPath.h"
#include "tests/importers/AkaiImageFixture.h"

namespace notara::test {

struct AkaiZoneSpec
{
    AkaiZoneSpec(std::string name = "") : sample(std::move(name)) {}
    AkaiZoneSpec(const char* name) : sample(name) {}

    std::string sample; // empty: an unused entry
    int lowVelocity = 0;
    int highVelocity = 127;
    int fine = 0;
    int semitones = 0;
    int filterOffset = 0;
    int pan = 0;
    int constantPitch = 0;
    int outputOffset = 0;
};

struct AkaiKeygroupSpec
{
    AkaiKeygroupSpec(int low = 0, int high = 127, std::vector<AkaiZoneSpec> entries = {},
                     std::vector<std::pair<int, int>> parameters = {})
        : lowKey(low), highKey(high), zones(std::move(entries)), params(std::move(parameters))
    {
    }

    int lowKey = 0;
    int highKey = 127;
    std::vector<AkaiZoneSpec> zones;
    // Keygroup parameters by index (0 the lowest key, 4 the filter, 9..12 envelope 1, ...).
    std::vector<std::pair<int, int>> params;
};

// A program file entry of the description: the neutral header (no output, no velocity to
// loudness, no tune) with the given header bytes written over it.
inline std::string AkaiProgramJson(const std::string& name, const std::vector<AkaiKeygroupSpec>& keygroups,
                                   const std::vector<std::pair<int, int>>& headerBytes = {})
{
    std::ostringstream out;
    out << R"({"type": "p", "name": ")" << name << R"(", "header_bytes": [[22, 255], [26, 0], [65, 0], [66, 0])";
    for (const auto& [offset, value] : headerBytes)
        out << ", [" << offset << ", " << value << "]";
    out << R"(], "keygroups": [)";
    for (size_t k = 0; k < keygroups.size(); ++k) {
        const AkaiKeygroupSpec& g = keygroups[k];
        int params[29] = {};
        params[0] = g.lowKey;
        params[1] = g.highKey;
        params[4] = 99;
        params[11] = 99;
        for (const auto& [index, value] : g.params)
            params[index] = value;
        out << (k > 0 ? ", " : "") << R"({"zones": [)";
        for (size_t z = 0; z < g.zones.size(); ++z)
            out << (z > 0 ? ", " : "") << '"' << g.zones[z].sample << '"';
        out << R"(], "bytes": [)";
        for (int i = 0; i < 29; ++i)
            out << (i > 0 ? ", " : "") << "[" << 3 + i << ", " << params[i] << "]";
        for (size_t z = 0; z < 4; ++z) {
            const AkaiZoneSpec zone = z < g.zones.size() ? g.zones[z] : AkaiZoneSpec();
            const int values[7] = {zone.lowVelocity, zone.highVelocity, zone.fine, zone.semitones, 0,
                                   zone.filterOffset, zone.pan};
            for (int j = 0; j < 7; ++j)
                out << ", [" << 46 + 24 * z + size_t(j) << ", " << values[j] << "]";
            out << ", [" << 132 + z << ", " << zone.constantPitch << "], [" << 136 + z << ", " << zone.outputOffset
                << "]";
        }
        out << "]}";
    }
    out << "]}";
    return out.str();
}

// A disc of one partition and one volume ("VOL") holding the files.
inline std::string AkaiDiscJson(const std::vector<std::string>& files, int blocks = 60)
{
    std::ostringstream out;
    out << R"({"partitions": [{"size": )" << blocks << R"(, "volumes": [{"name": "VOL", "files": [)";
    for (size_t i = 0; i < files.size(); ++i)
        out << (i > 0 ? ", " : "") << files[i];
    out << "]}]}]}";
    return out.str();
}

// The location of a program on the first drive's partition A, volume 0.
inline ContentPath AkaiProgramLocation(const char* program)
{
    ContentPath location;
    location.MakeAkaiLocation(0, 0, 0, nullptr, nullptr, program);
    return location;
}

// An AKAI layer over one written image, installed while it lives.
class AkaiDisc
{
public:
    AkaiDisc(const TempDir& dir, const std::string& json, const std::string& name = "disc.img")
    {
        image = WriteAkaiImage(dir, name, json);
        UseImages(layer.Context().drives, {image}, nullptr);
        previous = GetAkaiAccess();
        SetAkaiAccess(&layer);
    }
    ~AkaiDisc() { SetAkaiAccess(previous); }
    AkaiDisc(const AkaiDisc&) = delete;
    AkaiDisc& operator=(const AkaiDisc&) = delete;

    std::string image;
    AkaiAccessLayer layer;
    AkaiAccess* previous = nullptr;
};

} // namespace notara::test
