#include "tests/common/ContentPathDescription.h"

namespace notara::test {

std::string DescribeContentPath(const ContentPath& path)
{
    static const char letters[] = "?RDPFXSMGA";
    std::string text;
    for (int32_t i = 0; i < path.GetCount(); ++i) {
        const ContentPathElement& element = path.GetElement(i);
        if (!text.empty())
            text += ' ';
        text += element.type >= 0 && element.type <= 9 ? letters[element.type] : '!';
        if (element.subtype != 0)
            text += std::to_string(element.subtype);
        if (element.name.GetText() != nullptr)
            text += std::string(":") + element.name.GetText();
        if (element.secondName.GetText() != nullptr)
            text += std::string("/") + element.secondName.GetText();
        if (element.index != -1)
            text += "#" + std::to_string(element.index);
    }
    return text;
}

} // namespace notara::test
