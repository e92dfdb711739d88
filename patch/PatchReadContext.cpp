#include "patch/PatchReadContext.h"

#include <cctype>
#include <limits>

#include "model/NumberReader.h"
#include "patch/NameValueList.h"
#include "patch/PatchBuilder.h"
#include "patch/PatchScannerGlue.h"

namespace {

// One "%hx" conversion: white space, an optional sign, an optional "0x", then hex digits;
// false when there is no digit. The value wraps to 16 bits as the conversion's store does.
bool ReadHexPart(const char*& text, uint16_t& out)
{
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && std::isxdigit(static_cast<unsigned char>(p[2])))
        p += 2;
    uint64_t value = 0;
    bool saturated = false;
    const char* digits = p;
    for (; std::isxdigit(static_cast<unsigned char>(*p)); ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        const unsigned digit = (c <= '9') ? c - '0' : (std::tolower(c) - 'a' + 10);
        if (value > (std::numeric_limits<uint64_t>::max() >> 4))
            saturated = true;
        value = (value << 4) | digit;
    }
    if (p == digits)
        return false;
    if (saturated)
        value = std::numeric_limits<uint64_t>::max();
    if (negative)
        value = 0 - value;
    out = static_cast<uint16_t>(value);
    text = p;
    return true;
}

} // namespace

PatchReadContext::PatchReadContext()
{
    // Most values are short; the buffer grows for the rare long name or path.
    valueBuffer.reserve(1024);
}

PatchReadContext::~PatchReadContext()
{
    if (scanner != nullptr)
        patchscan_lex_destroy(scanner);
}

void PatchReadContext::PushString(const char* text)
{
    if (aborted)
        return;
    m_strings.emplace_back(text);
}

void PatchReadContext::PopString(HeapString& out)
{
    if (aborted || m_strings.empty())
        return;
    out.Attach(m_strings.back().Detach());
    m_strings.pop_back();
}

uint16_t PatchReadContext::PopVersion()
{
    if (aborted || m_strings.empty())
        return 0;
    HeapString text;
    PopString(text);
    return ParseVersionWord(text.GetText());
}

int32_t PatchReadContext::PopInteger()
{
    if (aborted || m_strings.empty())
        return 0;
    HeapString text;
    PopString(text);
    return NumberReader::ReadInt32(text.GetText());
}

NameValuePair* PatchReadContext::PopNameValuePair()
{
    auto* pair = new NameValuePair;
    if (aborted) {
        pair->name = "<aborted>";
        pair->value = "<aborted>";
        return pair;
    }
    PopString(pair->value);
    PopString(pair->name);
    return pair;
}

void PatchReadContext::ClearStringStack()
{
    m_strings.clear();
}

const char* PatchReadContext::StringAt(int index) const
{
    if (index < 0 || index >= StringStackDepth())
        return nullptr;
    const char* text = m_strings[static_cast<std::size_t>(index)].GetText();
    return text != nullptr ? text : "";
}

uint16_t PatchReadContext::ParseVersionWord(const char* text)
{
    if (text == nullptr)
        return 0;
    uint16_t major = 0;
    uint16_t minor = 0;
    if (!ReadHexPart(text, major) || *text++ != '.' || !ReadHexPart(text, minor))
        return 0;
    return static_cast<uint16_t>((major << 8) | minor);
}

void PatchReadContext::ReportParseError(const char* message)
{
    ++m_reports;
    if (builder != nullptr)
        builder->OnParseError(message);
}
