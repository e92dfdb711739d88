#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "patch/NameValueList.h"
#include "platform/files/DiskFile.h"

namespace notara::test {

// The name/value pairs of the V lines of a written text, in order.
inline std::vector<std::pair<std::string, std::string>> ValueLinePairs(const std::vector<std::string>& lines)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const std::string& line : lines) {
        const auto v = line.find("<V name=\"");
        if (v == std::string::npos)
            continue;
        const auto nameEnd = line.find('"', v + 9);
        const auto valueStart = line.find("value=\"", nameEnd) + 7;
        pairs.emplace_back(line.substr(v + 9, nameEnd - v - 9),
                           line.substr(valueStart, line.find('"', valueStart) - valueStart));
    }
    return pairs;
}

// A stream that keeps what is written to it, for checking writer output line by line.
class CapturingStream : public DiskFile
{
public:
    uint32_t Write(const void* buffer, uint32_t count) override
    {
        text.append(static_cast<const char*>(buffer), count);
        return count;
    }

    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        std::string::size_type start = 0;
        for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }

    std::string text;
};

// A name/value list built in the test, laid out as the parser builds one (pairs in document
// order, ended by an empty node), and owned by this object.
class TestValueList
{
public:
    using Pairs = std::vector<std::pair<std::string, std::string>>;

    explicit TestValueList(const Pairs& pairs)
    {
        for (const auto& [name, value] : pairs)
            m_pairs.push_back(NameValuePair{HeapString(name.c_str()), HeapString(value.c_str())});
        m_nodes.resize(m_pairs.size() + 1);
        for (size_t i = 0; i < m_pairs.size(); ++i) {
            m_nodes[i].pair = &m_pairs[i];
            m_nodes[i].next = &m_nodes[i + 1];
        }
    }
    TestValueList(const TestValueList&) = delete;
    TestValueList& operator=(const TestValueList&) = delete;

    TestValueList(std::initializer_list<std::pair<std::string, std::string>> pairs)
        : TestValueList(Pairs(pairs))
    {
    }

    const NameValueList* Get() const { return &m_nodes.front(); }

private:
    std::deque<NameValuePair> m_pairs;
    std::vector<NameValueList> m_nodes;
};

} // namespace notara::test
