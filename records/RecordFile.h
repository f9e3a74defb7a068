#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// The record file: one JSON object a line (JSON Lines), appended to and never
// rewritten, so that after a kill or a power loss every record in it is whole
// or absent. Several threads and programs may append to one file at once.

// Why the record file at path cannot be appended to, in one plain sentence
// naming it; empty when it can. Creates the file when it is absent.
std::string RecordFileProblem(const std::string& path);

// Appends the record as one line with one write, then flushes the file to
// disk. A file whose last line was cut (a crash in a write) gets a line end
// first, in the same write, so the record starts a line of its own. Returns
// why it could not be written; empty when it was.
std::string AppendRecord(const std::string& path, const nlohmann::ordered_json& record);

struct RecordFileReading {
    std::string problem; // why the file cannot be read; empty when it can
    std::vector<nlohmann::ordered_json> records;
    // The numbers (from 1) of the lines that are not a JSON object: a line a
    // crash cut, a line written by hand.
    std::vector<std::size_t> badLines;
};
// Every whole record in the file, in file order. An empty or absent file has
// none and no problem when absentIsEmpty.
RecordFileReading ReadRecordFile(const std::string& path, bool absentIsEmpty = false);
