#pragma once
#include <string>
#include <vector>

#include "support/TempFiles.h"

// A PostgreSQL server of the test's own: a new cluster made by initdb in a
// temporary folder, listening on a Unix socket in that folder only, its
// superuser "flashwright" trusted without a password; stopped and removed at
// the end. As root, the server's programs run as "nobody" (initdb refuses
// root).
class PostgresServer {
public:
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Why the server programs (initdb, pg_ctl) cannot be found; empty when
    // they were. A test skips then.
    const std::string& Absent() const { return m_absent; }
    // Why the server is not running; empty when it is.
    const std::string& Problem() const { return m_problem; }

    // The server's address as a postgresql:// URL, for user (with the
    // password when one is given).
    std::string Address(const std::string& user = "flashwright", const std::string& password = "") const;

    // Stops the server (its clients are cut off) and starts it again; each
    // returns when it is done, false (with Problem) when it failed.
    bool Stop();
    bool Start();
    // Stops the server's processes where they are (SIGSTOP), so that it
    // answers nothing, and lets them go on.
    void Pause();
    void Resume();

    // The rows of a query run as the superuser, each value as text (NULL as
    // ""); a failing query is a test failure and gives no rows.
    std::vector<std::vector<std::string>> Query(const std::string& sql) const;

private:
    bool Run(const std::string& program, const std::vector<std::string>& args);
    void SignalProcesses(int signal) const;
    void WatchForTheTestsEnd();

    std::string m_absent, m_problem;
    std::string m_bin;                   // the folder of initdb and pg_ctl
    std::vector<std::string> m_asServer; // what runs a program as the server's user (empty: as this user)
    TempFolder m_folder{"fw-postgres-"};
    struct {
        int pid = -1, writeEnd = -1;
    } m_watch; // what stops the server when this process ends without doing so
};
