#include "engine/core/ImporterTable.h"

namespace {

constexpr int kKinds = int(ImporterKind::SampleCellBank) + 1;

InstrumentImporterFn g_importers[kKinds] = {};
BankImporterFn g_bankImporter = nullptr;

} // namespace

void SetImporter(ImporterKind kind, InstrumentImporterFn fn)
{
    const int index = int(kind);
    if (index >= 0 && index < kKinds)
        g_importers[index] = fn;
}

void SetBankImporter(BankImporterFn fn)
{
    g_bankImporter = fn;
}

void ResetImporters()
{
    for (InstrumentImporterFn& fn : g_importers)
        fn = nullptr;
    g_bankImporter = nullptr;
}

InstrumentImporterFn GetImporter(ImporterKind kind)
{
    const int index = int(kind);
    return index >= 0 && index < kKinds ? g_importers[index] : nullptr;
}

BankImporterFn GetBankImporter()
{
    return g_bankImporter;
}
