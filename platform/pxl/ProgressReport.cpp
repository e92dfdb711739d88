#include "platform/pxl/ProgressReport.h"

namespace {

// Shows nothing: the user has no way to cancel it.
class SilentReport final : public ProgressReport
{
public:
    bool Update(const char*, float, float, bool pump, const char*) override { return pump && cancelled; }
};

std::unique_ptr<ProgressReport> MakeSilentReport(const HeapString&, bool, const HeapString&)
{
    return std::make_unique<SilentReport>();
}

constinit ProgressReportMaker installedMaker = nullptr;

} // namespace

bool ProgressReport::ShowSearchLine(void* report, const char* line)
{
    return static_cast<ProgressReport*>(report)->Update(line, 0.0f, 0.0f, true, "searching: ");
}

ProgressReportMaker SetProgressReportMaker(ProgressReportMaker maker)
{
    const ProgressReportMaker previous = installedMaker;
    installedMaker = maker;
    return previous;
}

std::unique_ptr<ProgressReport> MakeProgressReport(const HeapString& heading, bool cancelEnabled,
                                                   const HeapString& headingPrefix)
{
    const ProgressReportMaker maker = installedMaker != nullptr ? installedMaker : &MakeSilentReport;
    return maker(heading, cancelEnabled, headingPrefix);
}
