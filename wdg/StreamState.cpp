#include "wdg/StreamState.h"

#include "platform/text/HeapString.h"

namespace VT::WDG {

bool ReadStreamString(VT::PXL::DataStream& stream, std::string& text)
{
    HeapString read;
    stream.ReadString(read);
    const char* bytes = read.GetText();
    text.assign(bytes ? bytes : "", bytes ? size_t(read.GetLength()) : 0);
    return IsStreamGood(stream);
}

void WriteStreamString(VT::PXL::DataStream& stream, const std::string& text)
{
    stream.WriteInt32(int32_t(text.size()));
    if (!text.empty())
        stream.WriteBytes(text.data(), int32_t(text.size()));
}

} // namespace VT::WDG
