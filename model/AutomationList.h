#pragma once

// The automation assignments of an instrument or a group. Empty until the
// automation objects arrive; instruments and groups clear it on reset.
class AutomationList
{
public:
    void Clear() { m_count = 0; }
    int Count() const { return m_count; }

private:
    int m_count = 0;
};
