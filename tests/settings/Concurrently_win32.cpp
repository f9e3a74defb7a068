/*
 * Runs the act on a thread; Finish joins it once and may be called again.
 */
#include "Concurrently.h"

Started::Started(const std::function<bool()>& act) : m_thread([this, act] { m_result = act(); })
{
}

Started::~Started()
{
    Finish();
}

std::optional<bool> Started::Finish()
{
    if (m_thread.joinable())
        m_thread.join();
    return m_result;
}
