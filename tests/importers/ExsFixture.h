#pragma once

// EXS files written from a small description, in either byte order.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace notara::test {

struct ExsZoneDesc
{
    uint8_t flags = 0;
    uint8_t rootKey = 60;
    int8_t fineTune = 0, pan = 0, volume = 0;
    uint8_t lowKey = 0, highKey = 127, lowVelocity = 1, highVelocity = 127;
    int32_t sampleStart = 0, sampleEnd = 0, loopStart = 0, loopEnd = 0, loopCrossfade = 0;
    int8_t loopOn = 0, coarseTune = 0;
    int32_t groupIndex = -1, sampleIndex = 0;
};

struct ExsGroupDesc
{
    int8_t volume = 0, pan = 0, polyphony = 0;
    uint8_t lowVelocity = 1, highVelocity = 127;
};

struct ExsSampleDesc
{
    std::string fileName = "a.wav";
    std::string folder;
    int32_t sampleRate = 44100;
};

struct ExsDesc
{
    std::vector<ExsZoneDesc> zones;
    std::vector<ExsGroupDesc> groups;
    std::vector<ExsSampleDesc> samples;
    std::vector<std::pair<uint8_t, int16_t>> parameters;
    bool withParameters = false;
    // Counts written instead of the list sizes, when set.
    int32_t zoneCount = -1, groupCount = -1, sampleCount = -1;
};

class ExsBytes
{
public:
    explicit ExsBytes(bool bigEndian) : m_big(bigEndian) {}

    void Word(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            m_out.push_back(char(m_big ? v >> (24 - 8 * i) : v >> (8 * i)));
    }
    void Half(uint16_t v)
    {
        for (int i = 0; i < 2; ++i)
            m_out.push_back(char(m_big ? v >> (8 - 8 * i) : v >> (8 * i)));
    }
    void Byte(uint8_t v) { m_out.push_back(char(v)); }
    void Zeros(size_t n) { m_out.append(n, '\0'); }
    void Text(const std::string& text, size_t field)
    {
        m_out += text.substr(0, field);
        if (text.size() < field)
            Zeros(field - text.size());
    }
    void Magic() { Word(0x534F4254); }
    std::string& Out() { return m_out; }

private:
    bool m_big;
    std::string m_out;
};

inline std::string WriteExs(const ExsDesc& d, bool bigEndian)
{
    ExsBytes b(bigEndian);
    b.Byte(bigEndian ? 0 : 1);
    b.Zeros(3);
    b.Word(1);
    b.Word(2);
    b.Word(3);
    // Instrument.
    b.Magic();
    b.Zeros(64);
    b.Word(0);
    b.Word(uint32_t(d.zoneCount >= 0 ? d.zoneCount : int32_t(d.zones.size())));
    b.Word(uint32_t(d.groupCount >= 0 ? d.groupCount : int32_t(d.groups.size())));
    b.Word(uint32_t(d.sampleCount >= 0 ? d.sampleCount : int32_t(d.samples.size())));
    b.Word(d.withParameters ? 1 : 0);
    b.Zeros(20);
    for (const ExsZoneDesc& z : d.zones) {
        b.Magic();
        b.Zeros(64);
        for (uint8_t v : {z.flags, z.rootKey, uint8_t(z.fineTune), uint8_t(z.pan), uint8_t(z.volume), uint8_t(0),
                          z.lowKey, z.highKey, uint8_t(0), z.lowVelocity, z.highVelocity, uint8_t(0)})
            b.Byte(v);
        for (int32_t v : {z.sampleStart, z.sampleEnd, z.loopStart, z.loopEnd, z.loopCrossfade})
            b.Word(uint32_t(v));
        b.Byte(0);
        b.Byte(uint8_t(z.loopOn));
        b.Zeros(46);
        b.Byte(uint8_t(z.coarseTune));
        b.Zeros(3);
        b.Word(0);
        b.Word(uint32_t(z.groupIndex));
        b.Word(uint32_t(z.sampleIndex));
        b.Zeros(16);
    }
    for (const ExsGroupDesc& g : d.groups) {
        b.Magic();
        b.Zeros(64);
        for (uint8_t v : {uint8_t(g.volume), uint8_t(g.pan), uint8_t(g.polyphony), uint8_t(0), uint8_t(0),
                          g.lowVelocity, g.highVelocity})
            b.Byte(v);
        b.Zeros(156 - 75);
    }
    for (const ExsSampleDesc& s : d.samples) {
        b.Magic();
        b.Text(s.fileName, 64);
        b.Word(0);
        b.Word(0);
        b.Word(uint32_t(s.sampleRate));
        b.Zeros(148 - 80);
        b.Text(s.folder, 260);
        b.Zeros(12);
    }
    if (d.withParameters) {
        b.Magic();
        b.Zeros(64);
        b.Word(uint32_t(d.parameters.size()));
        for (const auto& p : d.parameters)
            b.Byte(p.first);
        for (const auto& p : d.parameters)
            b.Half(uint16_t(p.second));
    }
    return b.Out();
}

} // namespace notara::test
