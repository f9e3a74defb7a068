/*
 * Forks a child that runs the act and leaves by _exit, 0 for true and 1 for false, so Finish can
 * turn the wait status back into the bool.
 */
#include "Concurrently.h"

#include <sys/wait.h>
#include <unistd.h>

Started::Started(const std::function<bool()>& act) : m_child(fork())
{
    if (m_child == 0)
        _exit(act() ? 0 : 1);
}

Started::~Started()
{
    Finish();
}

std::optional<bool> Started::Finish()
{
    int status = 0;
    const pid_t child = m_child;
    m_child = -1;
    if (child <= 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) > 1)
        return std::nullopt;
    return WEXITSTATUS(status) == 0;
}
