#include "patch/PatchValueTally.h"

#include "platform/pxl/FatalError.h"

namespace {

thread_local PatchValueTallyScope* t_activeTally = nullptr;

void Add(std::vector<PatchValueTallyScope::Entry>& entries, const char* name, int count)
{
    const char* key = name != nullptr ? name : "";
    for (PatchValueTallyScope::Entry& entry : entries) {
        if (entry.name == key) {
            entry.count += count;
            return;
        }
    }
    entries.push_back({key, count});
}

std::string Line(const char* heading, const std::vector<PatchValueTallyScope::Entry>& entries)
{
    std::string line;
    for (const PatchValueTallyScope::Entry& entry : entries) {
        if (entry.count <= 0)
            continue;
        line += line.empty() ? heading : ", ";
        line += entry.name + " " + std::to_string(entry.count);
    }
    return line;
}

} // namespace

void TallyOutOfRange(const char* name)
{
    if (t_activeTally != nullptr)
        Add(t_activeTally->m_outOfRange, name, 1);
}

void TallyKeptNotPlayed(const char* name, int count)
{
    if (t_activeTally != nullptr && count > 0)
        Add(t_activeTally->m_keptNotPlayed, name, count);
}

PatchValueTallyScope::PatchValueTallyScope()
{
    // A nested read (a patch that loads another through the engine) counts into the outer read.
    if (t_activeTally == nullptr) {
        t_activeTally = this;
        m_owner = true;
    }
}

PatchValueTallyScope::~PatchValueTallyScope()
{
    if (!m_owner)
        return;
    t_activeTally = nullptr;
    const std::string kept = KeptNotPlayedLine();
    if (!kept.empty())
        VT::PXL::DebugPrintf("%s\n", kept.c_str());
    const std::string outOfRange = OutOfRangeLine();
    if (!outOfRange.empty())
        VT::PXL::DebugPrintf("%s\n", outOfRange.c_str());
}

std::string PatchValueTallyScope::OutOfRangeLine() const
{
    return Line("patch values out of range, clamped or skipped: ", m_outOfRange);
}

std::string PatchValueTallyScope::KeptNotPlayedLine() const
{
    return Line("module settings kept but not played in this build: ", m_keptNotPlayed);
}
