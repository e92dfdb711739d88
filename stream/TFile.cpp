#include "stream/TFile.h"

int32_t TFile::OpenForWriting(const VT::PXL::FilePath& path)
{
    if (HasFile())
        Close();
    if (!Open(path, kModeWrite))
        RaiseError(TStr("Can not open file for writing !"));
    m_openedPath = path;
    return 1;
}

int32_t TFile::RawWrite(const void* bytes, int32_t count)
{
    if (m_writeHook != nullptr) {
        const int32_t allowed = m_writeHook->BeforeWrite(Tell(), count);
        if (allowed < count) {
            if (allowed > 0)
                Write(bytes, allowed);
            SetErrorState();
            return allowed > 0 ? allowed : 0;
        }
    }
    return Write(bytes, count);
}
