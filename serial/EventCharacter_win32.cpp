#include "serial/EventCharacter.h"

EventCharacterRequest::Driver EventCharacterRequest::SystemDriver()
{
    return {GetCommState, SetCommState, GetCommMask, SetCommMask};
}

void EventCharacterRequest::Apply(HANDLE port)
{
    m_applied = false;
    DCB line{};
    line.DCBlength = sizeof line;
    if (!m_driver.getState(port, &line) || !m_driver.getMask(port, &m_mask))
        return;
    m_eventChar = line.EvtChar;
    line.EvtChar = kAck;
    m_applied = m_driver.setState(port, &line);
    if (m_applied)
        m_driver.setMask(port, m_mask | EV_RXFLAG);
}

void EventCharacterRequest::Restore(HANDLE port)
{
    if (!m_applied)
        return;
    m_applied = false;
    m_driver.setMask(port, m_mask);
    DCB line{};
    line.DCBlength = sizeof line;
    if (!m_driver.getState(port, &line))
        return;
    line.EvtChar = m_eventChar;
    m_driver.setState(port, &line);
}
