#pragma once
#include <functional>
#include <optional>
#include <thread>

// An act started at once beside the caller: in a child process of its own
// where the platform forks (Linux), on a thread of this process on Windows.
// Either way it opens the settings file on its own, as another program
// would.
class Started {
public:
    explicit Started(const std::function<bool()>& act);
    ~Started();
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    // Waits for the act: what it returned; nothing when it did not run to
    // its end.
    std::optional<bool> Finish();

private:
#ifdef _WIN32
    std::optional<bool> m_result;
    std::thread m_thread;
#else
    int m_child = -1;
#endif
};
