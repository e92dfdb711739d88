#pragma once

namespace VT::WDG {

class Control;

using ControlFactory = Control* (*)();
using ControlNameFunction = const char* (*)();

// The process-wide table of control types by name from which forms create their controls.
// Duplicates are kept; the first entry of a name wins. GUI thread only.
class ControlRegistry
{
public:
    static void Register(const char* typeName, ControlFactory factory);
    static void RegisterByGetter(ControlNameFunction name, ControlFactory factory);
    // A new detached control from the first entry whose name equals the text exactly (case
    // matters), with that name as its type name; null when none matches.
    static Control* Create(const char* typeName);
    // Frees every entry.
    static void Clear();
    static int Count();
};

} // namespace VT::WDG
