#pragma once
#include <string>

// The platform's append to a record file (RecordFile_posix.cpp,
// RecordFile_win32.cpp): opens path for appending, creating it when absent,
// takes the file's lock against other programs, puts a line end first when
// the last byte is not one (and bytes are not empty), writes bytes in one
// write and flushes them to disk. Returns why it could not; empty when it did.
std::string AppendToRecordFile(const std::string& path, const std::string& bytes);
