// HeapString's text helpers: XML escaping, the parameter value display and abbreviation.

#include <cstring>

#include "platform/text/FormatString.h"
#include "platform/text/HeapString.h"

#include "os/Utf8.h"

namespace {

// Bytes written as a three-digit reference: 128 and above, and the control bytes, which the
// patch scanner would drop (a line feed) or a reader of the text could take for layout.
bool NeedsReference(unsigned char byte)
{
    return byte >= 127 || byte < 32;
}

} // namespace

void HeapString::EscapeXml()
{
    if (m_text == nullptr)
        return;
    size_t extra = 0;
    size_t length = 0;
    for (const char* p = m_text; *p != 0; ++p, ++length) {
        switch (*p) {
        case '"':
        case '\'': extra += 5; break;
        case '&': extra += 4; break;
        case '<': extra += 3; break;
        default:
            if (NeedsReference(static_cast<unsigned char>(*p)))
                extra += 5; // "&#233;" replaces one byte
        }
    }
    if (extra == 0)
        return;

    char* escaped = AllocateBuffer(length + extra);
    char* out = escaped;
    auto put = [&out](const char* entity) {
        const size_t n = std::strlen(entity);
        std::memcpy(out, entity, n);
        out += n;
    };
    for (const char* p = m_text; *p != 0; ++p) {
        const unsigned char byte = static_cast<unsigned char>(*p);
        switch (byte) {
        case '"': put("&quot;"); break;
        case '\'': put("&apos;"); break;
        case '&': put("&amp;"); break;
        case '<': put("&lt;"); break;
        default:
            if (NeedsReference(byte)) {
                const char reference[7] = {'&', '#', static_cast<char>('0' + byte / 100),
                                           static_cast<char>('0' + byte / 10 % 10),
                                           static_cast<char>('0' + byte % 10), ';', 0};
                put(reference);
            } else {
                *out++ = *p;
            }
        }
    }
    Attach(escaped);
}

void HeapString::FormatDisplayValue(float value)
{
    const double v = value;
    if (value >= 1000.0f)
        FormatString(*this, "%5.1fk", v * 0.001);
    else if (value >= 1.0f)
        FormatString(*this, "%5.1f", v);
    else
        FormatString(*this, "%5.2f", v);
}

HeapString HeapString::AbbreviateWithMeasure(MeasureCall measure, const void* context, int width) const
{
    const char* text = m_text != nullptr ? m_text : "";
    const size_t length = std::strlen(text);
    // A text of at most 4 characters stays whole, however many bytes they take.
    if (measure(context, text) <= width || os::CountCharacters(text, length) < 5)
        return *this;

    // Characters, not bytes: the text is UTF-8, and a cut never splits a character's bytes.
    const std::string whole(text, length);
    size_t headEnd = 0;
    for (int i = 0; i < 3; ++i)
        headEnd = os::NextCharacter(whole, headEnd);
    if (headEnd >= length)
        return *this;
    const std::string head = whole.substr(0, headEnd) + "...";
    const int headWidth = measure(context, head.c_str());
    if (headWidth >= width)
        return *this;
    const int available = width - headWidth;

    // The longest tail that fits, starting after the character that follows the head and holding
    // at least the last character, whether or not that fits.
    const size_t earliest = os::NextCharacter(whole, headEnd);
    size_t tail = os::PreviousCharacter(whole, length);
    while (tail > earliest) {
        const size_t before = os::PreviousCharacter(whole, tail);
        if (measure(context, text + before) > available)
            break;
        tail = before;
    }
    HeapString result(head.c_str());
    result.AppendText(text + tail);
    return result;
}
