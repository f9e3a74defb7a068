#include "protocol/TestLog.h"

#include <algorithm>
#include <cstdarg>

CTestLog::~CTestLog()
{
    Close();
}

void CTestLog::Open()
{
    Close();
    m_file = std::fopen("test_log.txt", "ab");
}

void CTestLog::Close()
{
    if (m_file && std::fclose(m_file) != 0)
        m_failed = true;
    m_file = nullptr;
}

void CTestLog::Write(const char* format, ...)
{
    if (!m_file)
        return;
    char line[1024];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    const size_t size = length > 0 ? std::min<size_t>(static_cast<size_t>(length), sizeof line - 1) : 0;
    if (std::fwrite(line, 1, size, m_file) != size || std::fflush(m_file) != 0)
        m_failed = true;
}
