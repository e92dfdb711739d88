#include "stream/Basement.h"

#include "os/MessagePresenter.h"
#include "os/Resource.h"
#include "platform/pxl/FatalError.h"

#include <atomic>
#include <stdexcept>
#include <utility>

namespace {

constinit std::atomic<const os::ResourceTable*> libraryModule{nullptr};

template <int N>
void ReverseGroups(void* data, int32_t count)
{
    auto* bytes = static_cast<unsigned char*>(data);
    for (int32_t i = 0; i < count; ++i, bytes += N)
        for (int a = 0, b = N - 1; a < b; ++a, --b)
            std::swap(bytes[a], bytes[b]);
}

} // namespace

void SetLibraryModule(const os::ResourceTable* module)
{
    libraryModule.store(module, std::memory_order_release);
}

std::string LoadLibraryString(int32_t id)
{
    // A string table is kept in blocks of 16 strings: block (id >> 4) + 1 holds id, as 16 entries
    // of a little-endian u16 character count followed by that many UTF-16 units.
    const os::ResourceTable* module = libraryModule.load(std::memory_order_acquire);
    const os::ResourceEntry* block = os::FindResource(module, (id >> 4) + 1, "STRING");
    if (block == nullptr)
        return std::string();
    size_t offset = 0;
    for (int32_t entry = 0; entry < 16; ++entry) {
        if (offset + 2 > block->size)
            return std::string();
        const size_t units = block->data[offset] | (block->data[offset + 1] << 8);
        offset += 2;
        if (offset + 2 * units > block->size)
            return std::string();
        if (entry == (id & 15)) {
            std::string text;
            for (size_t u = 0; u < units; ++u) {
                const unsigned unit = block->data[offset + 2 * u] | (block->data[offset + 2 * u + 1] << 8);
                text.push_back(unit < 256 ? static_cast<char>(unit) : '?');
            }
            return text;
        }
        offset += 2 * units;
    }
    return std::string();
}

void RaiseError(const TStr& text)
{
    throw std::logic_error(text.Text());
}

void RaiseResourceError(int32_t id)
{
    TStr pattern;
    pattern.LoadResource(id);
    RaiseError(TMessageText(pattern).Substitute());
}

int32_t ShowMessageText(const TStr& text, const TStr& caption, int32_t buttonSet)
{
    os::MessageRequest request;
    request.text = text.Text();
    request.caption = caption.Text();
    switch (buttonSet) {
    case 0: request.buttons = os::MessageButtons::Ok; break;
    case 1: request.buttons = os::MessageButtons::OkCancel; break;
    case 2: request.buttons = os::MessageButtons::YesNo; break;
    case 3: request.buttons = os::MessageButtons::YesNoCancel; break;
    case 4: request.buttons = os::MessageButtons::RetryCancel; break;
    default:
        CodeMissing();
        request.buttons = os::MessageButtons::Ok;
        break;
    }
    switch (os::PresentMessage(request)) {
    case os::MessageAnswer::Cancel: return 1;
    case os::MessageAnswer::Yes: return 2;
    case os::MessageAnswer::No: return 3;
    default: return 0;
    }
}

int32_t ShowMessageText(const std::string& text, const std::string& caption, int32_t buttonSet)
{
    return ShowMessageText(TStr(text.c_str()), TStr(caption.c_str()), buttonSet);
}

int32_t ShowLibraryMessage(const TStr& text, int32_t buttonSet)
{
    TStr caption;
    caption.LoadResource(kLibraryCaptionId);
    return ShowMessageText(text, caption, buttonSet);
}

void ReportAssertion(const TStr& expression, const TStr& message, const TStr& file, int32_t line)
{
    const TStr lineText = TStr::Formatted("%d", line);
    TStr text;
    if (message.Length() > 0)
        text = message + TStr("\n");
    if (expression.Length() > 0)
        text = text + TStr("Expression '") + expression + TStr("' in File '") + file + TStr("' in Line ") +
               lineText + TStr(" is FALSE!");
    else
        text = text + TStr("in File '") + file + TStr("' in Line ") + lineText;
    ShowMessageText(text, TStr("Assertion"), 0);
}

void CodeMissing()
{
    VT::PXL::ShowMessageBox("Code missing", 0, 7);
}

void SwapIfBigEndian16(uint16_t& value, int32_t order)
{
    if (order == kFileByteOrderBigEndian)
        value = static_cast<uint16_t>((value >> 8) | (value << 8));
}

uint32_t Swap32(uint32_t value)
{
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

void SwapIfBigEndian32(uint32_t& value, int32_t order)
{
    if (order == kFileByteOrderBigEndian)
        value = Swap32(value);
}

void SwapArrayIfBigEndian16(void* data, int32_t count, int32_t order)
{
    if (order == kFileByteOrderBigEndian)
        ReverseGroups<2>(data, count);
}

void SwapArrayIfBigEndian24(void* data, int32_t count, int32_t order)
{
    if (order == kFileByteOrderBigEndian)
        ReverseGroups<3>(data, count);
}

void SwapArrayIfBigEndian32(void* data, int32_t count, int32_t order)
{
    if (order == kFileByteOrderBigEndian)
        ReverseGroups<4>(data, count);
}

void SwapArrayIfBigEndian64(void* data, int32_t count, int32_t order)
{
    if (order == kFileByteOrderBigEndian)
        ReverseGroups<8>(data, count);
}
