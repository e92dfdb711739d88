#include "tests/common/Sf2TestWriter.h"

#include <cmath>
#include <fstream>
#include <functional>
#include <numbers>

namespace notara::test {
namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

void PutName(std::vector<uint8_t>& out, const std::string& name)
{
    for (size_t i = 0; i < 20; ++i)
        out.push_back(i < name.size() ? uint8_t(name[i]) : 0);
}

void PutId(std::vector<uint8_t>& out, const std::string& id)
{
    for (size_t i = 0; i < 4; ++i)
        out.push_back(i < id.size() ? uint8_t(id[i]) : ' ');
}

struct Located
{
    uint32_t offset = 0;
    uint32_t size = 0;
};

class Builder
{
public:
    explicit Builder(const Sf2TestBank& bank) : m_bank(bank) {}

    std::vector<uint8_t> Build()
    {
        std::vector<uint8_t> out;
        List(out, "RIFF", m_bank.formType, "RIFF", [&](std::vector<uint8_t>& riff) {
            List(riff, "LIST", "INFO", "INFO", [&](std::vector<uint8_t>& info) {
                std::vector<uint8_t> ifil;
                Put16(ifil, m_bank.ifilMajor);
                Put16(ifil, m_bank.ifilMinor);
                Chunk(info, "ifil", ifil);
                std::vector<uint8_t> name;
                for (char c : std::string("Test bank"))
                    name.push_back(uint8_t(c));
                name.push_back(0);
                Chunk(info, "INAM", name);
            });
            List(riff, "LIST", "sdta", "sdta", [&](std::vector<uint8_t>& sdta) { Chunk(sdta, "smpl", Smpl()); });
            List(riff, "LIST", "pdta", "pdta", [&](std::vector<uint8_t>& pdta) {
                for (const std::string& id : m_bank.pdtaOrder) {
                    if ((id == "pmod" || id == "imod") && !m_bank.modulatorLists)
                        continue;
                    Chunk(pdta, id, Records(id));
                }
            });
        });
        for (const Sf2ChunkPatch& patch : m_bank.patches) {
            auto it = m_found.find(patch.chunk);
            if (it == m_found.end())
                continue;
            for (size_t i = 0; i < patch.bytes.size(); ++i) {
                const size_t at = it->second.offset + patch.offset + i;
                if (at < out.size())
                    out[at] = patch.bytes[i];
            }
        }
        if (m_bank.cutAt >= 0 && size_t(m_bank.cutAt) < out.size())
            out.resize(size_t(m_bank.cutAt));
        return out;
    }

    std::map<std::string, Located> m_found;

private:
    uint32_t StoredSize(const std::string& key, uint32_t size) const
    {
        auto it = m_bank.storedSizes.find(key);
        return it != m_bank.storedSizes.end() ? it->second : size;
    }

    void Chunk(std::vector<uint8_t>& out, const std::string& id, const std::vector<uint8_t>& body)
    {
        if (m_bank.dropped.count(id))
            return;
        PutId(out, id);
        Put32(out, StoredSize(id, uint32_t(body.size())));
        m_pending.push_back({id, out.size(), body.size()});
        out.insert(out.end(), body.begin(), body.end());
        if (body.size() % 2)
            out.push_back(0);
    }

    void List(std::vector<uint8_t>& out, const std::string& id, const std::string& type,
              const std::string& key, const std::function<void(std::vector<uint8_t>&)>& fill)
    {
        if (m_bank.dropped.count(key))
            return;
        std::vector<uint8_t> body;
        PutId(body, type);
        const size_t first = m_pending.size();
        fill(body);
        PutId(out, id);
        Put32(out, StoredSize(key, uint32_t(body.size())));
        const size_t base = out.size();
        // Chunks inside were placed relative to the body: move them to their place in out.
        for (size_t i = first; i < m_pending.size(); ++i)
            m_pending[i].offset += base;
        m_pending.push_back({key, base + 4, body.size() - 4});
        out.insert(out.end(), body.begin(), body.end());
        if (id == "RIFF") {
            for (const Pending& p : m_pending)
                m_found[p.key] = Located{uint32_t(p.offset), uint32_t(p.size)};
        }
    }

    std::vector<uint8_t> Smpl()
    {
        std::vector<uint8_t> out;
        for (const Sf2TestSample& sample : m_bank.samples) {
            m_starts.push_back(uint32_t(out.size() / 2));
            for (int16_t v : sample.frames)
                Put16(out, uint16_t(v));
            for (int i = 0; i < 46; ++i)
                Put16(out, 0);
        }
        return out;
    }

    void Bags(std::vector<uint8_t>& bag, std::vector<uint8_t>& gen, const std::vector<Sf2TestZone>& zones,
              uint32_t& bagIndex, uint32_t& genIndex, uint16_t lastOp)
    {
        for (const Sf2TestZone& zone : zones) {
            Put16(bag, genIndex);
            Put16(bag, 0);
            ++bagIndex;
            for (const auto& [op, amount] : zone.generators) {
                Put16(gen, op);
                Put16(gen, uint16_t(amount));
                ++genIndex;
            }
            const int32_t last = lastOp == 41 ? zone.instrument : zone.sample;
            if (last >= 0) {
                Put16(gen, lastOp);
                Put16(gen, uint32_t(last));
                ++genIndex;
            }
        }
    }

    std::vector<uint8_t> Records(const std::string& id)
    {
        std::vector<uint8_t> out;
        if (id == "phdr" || id == "pbag" || id == "pgen") {
            std::vector<uint8_t> phdr, pbag, pgen;
            uint32_t bagIndex = 0, genIndex = 0;
            for (const Sf2TestPreset& preset : m_bank.presets) {
                PutName(phdr, preset.name);
                Put16(phdr, preset.preset);
                Put16(phdr, preset.bank);
                Put16(phdr, bagIndex);
                Put32(phdr, 0);
                Put32(phdr, 0);
                Put32(phdr, 0);
                Bags(pbag, pgen, preset.zones, bagIndex, genIndex, 41);
            }
            PutName(phdr, "EOP");
            Put16(phdr, 0);
            Put16(phdr, 0);
            Put16(phdr, bagIndex);
            Put32(phdr, 0);
            Put32(phdr, 0);
            Put32(phdr, 0);
            Put16(pbag, genIndex);
            Put16(pbag, 0);
            Put32(pgen, 0);
            return id == "phdr" ? phdr : id == "pbag" ? pbag : pgen;
        }
        if (id == "inst" || id == "ibag" || id == "igen") {
            std::vector<uint8_t> inst, ibag, igen;
            uint32_t bagIndex = 0, genIndex = 0;
            for (const Sf2TestInstrument& instrument : m_bank.instruments) {
                PutName(inst, instrument.name);
                Put16(inst, bagIndex);
                Bags(ibag, igen, instrument.zones, bagIndex, genIndex, 53);
            }
            PutName(inst, "EOI");
            Put16(inst, bagIndex);
            Put16(ibag, genIndex);
            Put16(ibag, 0);
            Put32(igen, 0);
            return id == "inst" ? inst : id == "ibag" ? ibag : igen;
        }
        if (id == "pmod" || id == "imod") {
            out.assign(10, 0);
            return out;
        }
        if (id == "shdr") {
            for (size_t i = 0; i < m_bank.samples.size(); ++i) {
                const Sf2TestSample& s = m_bank.samples[i];
                const uint32_t start = i < m_starts.size() ? m_starts[i] : 0;
                const uint32_t count = uint32_t(s.frames.size());
                const int64_t loopEnd = s.loopEnd >= 0 ? s.loopEnd : int64_t(count) - 8;
                PutName(out, s.name);
                Put32(out, start);
                Put32(out, start + count);
                Put32(out, uint32_t(start + s.loopStart));
                Put32(out, uint32_t(start + loopEnd));
                Put32(out, s.rate);
                out.push_back(s.rootKey);
                out.push_back(uint8_t(s.correction));
                Put16(out, s.link);
                Put16(out, s.type);
            }
            if (m_bank.terminalSampleHeader) {
                PutName(out, "EOS");
                out.resize(out.size() + 26, 0);
            }
            return out;
        }
        return out;
    }

    struct Pending
    {
        std::string key;
        size_t offset;
        size_t size;
    };

    const Sf2TestBank& m_bank;
    std::vector<uint32_t> m_starts;
    std::vector<Pending> m_pending;
};

} // namespace

void Sf2TestBank::SetField(const std::string& chunk, uint32_t recordBytes, uint32_t index,
                           uint32_t offset, uint32_t value, int width)
{
    Sf2ChunkPatch patch;
    patch.chunk = chunk;
    patch.offset = recordBytes * index + offset;
    for (int i = 0; i < width; ++i)
        patch.bytes.push_back(i < 4 ? uint8_t(value >> (8 * i)) : 0);
    patches.push_back(patch);
}

std::vector<int16_t> SineFrames(int32_t count, double frequency, double rate)
{
    std::vector<int16_t> frames(size_t(count > 0 ? count : 0));
    for (int32_t i = 0; i < count; ++i)
        frames[size_t(i)] = int16_t(std::lround(16383.0 * std::sin(2.0 * std::numbers::pi * frequency * i / rate)));
    return frames;
}

std::vector<int16_t> RampFrames(int32_t count, int16_t first)
{
    std::vector<int16_t> frames(size_t(count > 0 ? count : 0));
    for (int32_t i = 0; i < count; ++i)
        frames[size_t(i)] = int16_t(uint16_t(first + i));
    return frames;
}

std::vector<uint8_t> BuildSf2(const Sf2TestBank& bank)
{
    Builder builder(bank);
    return builder.Build();
}

bool FindSf2Chunk(const Sf2TestBank& bank, const std::string& chunk, uint32_t& offset, uint32_t& size)
{
    Builder builder(bank);
    builder.Build();
    auto it = builder.m_found.find(chunk);
    if (it == builder.m_found.end())
        return false;
    offset = it->second.offset;
    size = it->second.size;
    return true;
}

bool WriteSf2(const Sf2TestBank& bank, const std::string& path)
{
    const std::vector<uint8_t> bytes = BuildSf2(bank);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

bool WriteNoteSmf(const std::string& path, int key, int velocity, double seconds)
{
    // 480 ticks per quarter at 120 bpm: 960 ticks a second.
    const uint32_t ticks = uint32_t(std::lround(seconds * 960.0));
    std::vector<uint8_t> track = {0x00, 0x90, uint8_t(key), uint8_t(velocity)};
    uint8_t delta[5];
    int n = 0;
    uint32_t v = ticks;
    delta[n++] = uint8_t(v & 0x7F);
    while ((v >>= 7) != 0)
        delta[n++] = uint8_t(0x80 | (v & 0x7F));
    while (n > 0)
        track.push_back(delta[--n]);
    track.insert(track.end(), {0x80, uint8_t(key), 0x40, 0x00, 0xFF, 0x2F, 0x00});
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
    const uint32_t size = uint32_t(track.size());
    file.insert(file.end(), {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)});
    file.insert(file.end(), track.begin(), track.end());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    return bool(out);
}

Sf2TestBank SimpleBank(std::vector<Sf2TestSample> samples)
{
    Sf2TestBank bank;
    bank.samples = std::move(samples);
    Sf2TestInstrument instrument;
    instrument.name = "Instrument";
    for (size_t i = 0; i < bank.samples.size(); ++i) {
        Sf2TestZone zone;
        zone.generators.push_back({54, 1}); // loop continuously
        zone.sample = int32_t(i);
        instrument.zones.push_back(zone);
    }
    bank.instruments.push_back(instrument);
    Sf2TestPreset preset;
    preset.name = "Preset";
    Sf2TestZone zone;
    zone.instrument = 0;
    preset.zones.push_back(zone);
    bank.presets.push_back(preset);
    return bank;
}

} // namespace notara::test
