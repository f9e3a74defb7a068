#pragma once
#include <cstdio>

// "test_log.txt" in the current directory, appended to during the database
// phase when logging is on. Writes to a closed log do nothing; a log that
// cannot be created leaves the download as it is.
class CTestLog {
public:
    ~CTestLog();
    void Open();
    void Close();
    // printf-style; the line is formatted into 1024 characters and written
    // with its exact length.
    void Write(const char* format, ...);
    // True once a write, flush or close of the open log failed (a full disk).
    bool Failed() const { return m_failed; }

private:
    std::FILE* m_file = nullptr;
    bool m_failed = false;
};
