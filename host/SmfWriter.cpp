#include "host/SmfWriter.h"

#include <algorithm>
#include <initializer_list>

namespace notara::host {

void PutNumber(std::vector<uint8_t>& out, uint32_t value)
{
    uint8_t bytes[4];
    int n = 0;
    do {
        bytes[n++] = uint8_t(value & 0x7F);
        value >>= 7;
    } while (value != 0 && n < 4);
    while (n > 1)
        out.push_back(uint8_t(bytes[--n] | 0x80));
    out.push_back(bytes[0]);
}

void PutTrack(std::vector<uint8_t>& file, const std::vector<uint8_t>& body)
{
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    const uint32_t n = uint32_t(body.size());
    file.insert(file.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    file.insert(file.end(), body.begin(), body.end());
}

std::vector<uint8_t> ChannelTrack(uint8_t channel, const std::vector<SmfNote>& notes,
                                  const std::vector<SmfMessage>& messages)
{
    struct Event
    {
        uint32_t tick;
        int order; // 0 message, 1 note-off, 2 note-on
        uint8_t kind;
        uint8_t data1;
        uint8_t data2;
    };
    std::vector<Event> events;
    for (const SmfMessage& m : messages)
        events.push_back({m.tick, 0, uint8_t(m.kind & 0xF0), m.data1, m.data2});
    for (const SmfNote& n : notes) {
        events.push_back({n.start, 2, 0x90, n.key, n.velocity});
        events.push_back({n.start + n.length, 1, 0x80, n.key, 64});
    }
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    std::vector<uint8_t> body;
    uint32_t now = 0;
    for (const Event& e : events) {
        PutNumber(body, e.tick - now);
        now = e.tick;
        body.push_back(uint8_t(e.kind | channel));
        body.push_back(e.data1 & 0x7F);
        if (e.kind != 0xC0 && e.kind != 0xD0)
            body.push_back(e.data2 & 0x7F);
    }
    body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
    return body;
}

} // namespace notara::host
