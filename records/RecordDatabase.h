#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

// Puts the records of a record file into a PostgreSQL database (libpq), table
// "flashwright_records", created when absent, each record once by its "id".
// The records stay in the file; which ones went in is kept beside it (the
// file's name with ".sent"), so that a program started again sends only the
// rest. The database is never waited for: a thread of its own sends, and
// keeps trying while the server cannot be reached or refuses. Credentials
// (from the address or libpq's environment and password file) are never
// printed, traced or recorded.

// Why address cannot be used as a database's address (a postgresql:// or
// postgres:// URL, or libpq's key=value form), in one plain sentence that
// does not repeat a password; empty when it can. Nothing is connected.
std::string DatabaseAddressProblem(const std::string& address);
// What may be shown of the address: its host, port and database, without
// user or password ("postgresql://db.example:5432/records").
std::string DatabaseAddressShown(const std::string& address);

// What the sender tells, on its own thread.
struct DatabaseNews {
    bool failed = false;     // the server could not be reached, or refused the records
    std::string text;        // a plain sentence: "the database took 3 records", "... cannot be reached: ..."
    std::size_t sent = 0;    // the records that went in with this news
    std::size_t waiting = 0; // records in the file not yet in the database
};

// Thread rules: one thread makes, calls and ends the object; RecordAdded may
// be called from any thread. tell is called on the sender's thread; a failure
// is told once until the database takes records again.
class RecordDatabase {
public:
    RecordDatabase(std::string address, std::string recordFile, std::function<void(const DatabaseNews&)> tell);
    ~RecordDatabase(); // stops the sender; what is not in stays in the file
    RecordDatabase(const RecordDatabase&) = delete;
    RecordDatabase& operator=(const RecordDatabase&) = delete;

    // A record was appended to the file: send it soon.
    void RecordAdded();
    // Waits up to limit for every record in the file to be in; returns how
    // many are still not.
    std::size_t Drain(std::chrono::milliseconds limit);

    class Sender;

private:
    std::unique_ptr<Sender> m_sender;
};
