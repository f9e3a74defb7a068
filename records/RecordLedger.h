#pragma once
#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

// The ledger of the records that went into the database: beside the record
// file, its name with ".sent", one record id a line, appended to with one
// write and a flush. A line a crash cut is not an id and is passed over: its
// record is sent again, which the database's insert by id takes as done.

// Whether text is a record id as the database takes it (a UUID,
// 8-4-4-4-12 hex digits).
bool IsRecordId(const std::string& text);

// The ids in the ledger of the record file; none when it is absent.
std::unordered_set<std::string> ReadLedger(const std::string& recordFile);

// Appends the ids to the ledger in one write; returns why it could not.
std::string AppendToLedger(const std::string& recordFile, const std::vector<std::string>& ids);

// The records of the file, in file order and each id once, whose id is a
// record id not among sent.
std::vector<nlohmann::ordered_json> WaitingRecords(const std::string& recordFile,
                                                   const std::unordered_set<std::string>& sent);

// How many records of the file the ledger does not name.
std::size_t CountWaitingRecords(const std::string& recordFile);
