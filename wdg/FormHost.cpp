#include "wdg/FormHost.h"

#include "wdg/FormStack.h"

namespace VT::WDG {

FormHost::FormHost(FormHost* owner, FormStack* stack, bool ownsStack)
    : m_owner(owner), m_stack(stack), m_ownsStack(ownsStack)
{
    if (!m_stack) {
        m_stack = new FormStack();
        m_ownsStack = true;
    }
    if (m_owner)
        m_provider = m_owner->GetProvider();
}

FormHost::~FormHost()
{
    if (m_ownsStack)
        delete m_stack;
}

void FormHost::SetStack(FormStack* stack, bool owns)
{
    if (m_ownsStack && stack != m_stack)
        delete m_stack;
    m_stack = stack;
    m_ownsStack = owns;
}

} // namespace VT::WDG
