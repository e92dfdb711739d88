#include "PatchParser.hpp"
#include "patch/PatchBuilder.h"
#include "patch/PatchScannerGlue.h"

namespace {

void ReportScannerFailureOnce(PatchReadContext& context)
{
    // A failure that the parse has already answered with a report (it saw the text end where the
    // document was incomplete) is not reported a second time.
    if (context.scannerFailed && context.ParseErrorReports() == context.reportsAtScannerFailure)
        context.ReportParseError("parse error");
}

} // namespace

int PatchScanner(PatchBuilder& builder, PatchReadContext& context)
{
    context.builder = &builder;
    if (context.scannerFailed)
        return 0;
    try {
        if (context.scanner == nullptr && patchscan_lex_init_extra(&context, &context.scanner) != 0)
            throw PatchScannerFailure{"no memory for the scanner"};
        return patchscan_lex(context.scanner);
    } catch (const PatchScannerFailure&) {
        context.scannerFailed = true;
        context.reportsAtScannerFailure = context.ParseErrorReports();
        return 0;
    }
}

int RunPatchParser(PatchBuilder& builder, PatchReadContext& context)
{
    context.builder = &builder;
    const int result = patchparse_parse(builder, context);
    ReportScannerFailureOnce(context);
    return result;
}

void DrainPatchScanner(PatchBuilder& builder, PatchReadContext& context)
{
    while (PatchScanner(builder, context) != 0) {
    }
    ReportScannerFailureOnce(context);
}
