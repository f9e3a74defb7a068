/*
 * Runs a private PostgreSQL cluster for a test through the server's own command-line programs. The
 * constructor finds them, chooses how to run them when the test is root, makes the cluster, sets
 * up a watching shell and starts the server; a step that fails ends it early with the reason in
 * m_absent or m_problem. Start, Stop and the destructor go through Run, which puts the words of
 * m_asServer before the command, while Pause and Resume signal the processes directly.
 */
#include "support/PostgresServer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "support/ProgramRun.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kPort = "5432"; // names the socket; the folder is the test's own
constexpr const char* kServerUser = "nobody";

// The first folder of PATH, then of Debian's server versions (newest first),
// that holds the program.
std::string FolderOf(const std::string& program, bool withServerVersions)
{
    std::vector<fs::path> folders;
    std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "");
    for (std::string folder; std::getline(path, folder, ':');)
        folders.emplace_back(folder);
    if (withServerVersions) {
        std::vector<fs::path> versions;
        std::error_code error;
        // With an error code the iterator does not throw when the folder is missing; the loop then
        // has nothing to walk.
        for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", error))
            versions.push_back(entry.path() / "bin");
        // Sorting through reverse iterators puts the greatest path first, so 16/bin comes before
        // 15/bin. These follow the PATH folders, which therefore win.
        std::sort(versions.rbegin(), versions.rend());
        folders.insert(folders.end(), versions.begin(), versions.end());
    }
    for (const auto& folder : folders)
        if (access((folder / program).c_str(), X_OK) == 0)
            return folder.string();
    return "";
}

} // namespace

PostgresServer::PostgresServer()
{
    m_bin = FolderOf("initdb", true);
    if (m_bin.empty() || access((fs::path(m_bin) / "pg_ctl").c_str(), X_OK) != 0) {
        m_absent = "the PostgreSQL server's programs (initdb, pg_ctl) are not installed";
        return;
    }
    if (geteuid() == 0) {
        if (const auto runuser = FolderOf("runuser", false); !runuser.empty())
            m_asServer = {runuser + "/runuser", "-u", kServerUser, "--"};
        else if (const auto setpriv = FolderOf("setpriv", false); !setpriv.empty())
            m_asServer = {setpriv + "/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
        else {
            m_absent = "running as root, and neither runuser nor setpriv is there to run the server as nobody";
            return;
        }
        // The folder must change hands before initdb runs, since initdb then runs as nobody and
        // has to create data inside it.
        std::error_code error;
        fs::permissions(m_folder.Folder(), fs::perms::owner_all, error);
        if (chown(m_folder.Folder().c_str(), 65534, 65534) != 0) {
            m_problem = "cannot give the server's folder to nobody";
            return;
        }
    }
    if (!Run(m_bin + "/initdb", {"-D", m_folder.Path("data"), "--auth=trust", "-U", "flashwright", "--no-sync",
                                 "--no-locale", "-E", "UTF8"}))
        return;
    // The watcher is set up before the server starts, so a test process that dies during Start is
    // covered too.
    WatchForTheTestsEnd();
    Start();
}

PostgresServer::~PostgresServer()
{
    // postmaster.pid is there while a server runs, so after a failed initdb or a completed Stop
    // there is nothing to stop here.
    if (m_absent.empty() && fs::exists(m_folder.Folder() / "data" / "postmaster.pid")) {
        Resume(); // a test that ended while it was paused
        Run(m_bin + "/pg_ctl", {"-D", m_folder.Path("data"), "-m", "immediate", "-w", "stop"});
    }
    // Closing the write end is what ends the shell's read, so it must come before waitpid, which
    // would otherwise wait forever. Waiting also lets the shell finish with the folder before
    // m_folder is destroyed.
    if (m_watch.pid > 0) {
        close(m_watch.writeEnd);
        waitpid(m_watch.pid, nullptr, 0);
    }
}

// A test program that crashes or is killed leaves no server running: a
// shell of its own session waits for the end of a pipe only this process
// holds, then stops the server and removes its folder. (When this process
// has done so itself, that shell finds nothing left to do.)
void PostgresServer::WatchForTheTestsEnd()
{
    // The stop command needs the same user switch as Run gives; the rest of the script runs as
    // this user.
    std::string stop;
    for (const auto& word : m_asServer)
        stop += word + " ";
    const std::string folder = m_folder.Folder().string();
    // A server the test paused goes on first, or it would not stop.
    const std::string script = "read ignored; p=$(head -n 1 '" + folder +
                               "/data/postmaster.pid' 2>/dev/null) && kill -CONT $p $(cat /proc/$p/task/*/children) "
                               "2>/dev/null; " +
                               stop + "'" + m_bin + "/pg_ctl' -D '" + folder +
                               "/data' -m immediate -w stop >/dev/null 2>&1; rm -rf '" + folder + "'";
    int ends[2];
    // Close-on-exec keeps programs started later from inheriting the write end. A copy held by one
    // of them would delay the end of the pipe past this process's own end.
    if (pipe2(ends, O_CLOEXEC) != 0)
        return;
    m_watch.pid = fork();
    if (m_watch.pid == 0) {
        // In a session of its own the shell is not hit by an interrupt typed at the test's
        // terminal.
        setsid();
        // The duplicate on stdin does not carry close-on-exec and survives execl. The child's
        // original ends close there, its write end included, or the shell would wait for itself.
        dup2(ends[0], STDIN_FILENO);
        execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ends[0]);
    m_watch.writeEnd = ends[1];
}

bool PostgresServer::Run(const std::string& program, const std::vector<std::string>& args)
{
    // The first word of the joined list is the program to start: runuser or setpriv when there is
    // a prefix, otherwise the program itself.
    std::vector<std::string> command = m_asServer;
    command.push_back(program);
    command.insert(command.end(), args.begin(), args.end());
    const std::string first = command.front();
    command.erase(command.begin());
    // The working folder is the server's own, which the server's user can enter.
    const ProgramRun run = RunProgram(first, command, CurrentEnvironment(), m_folder.Folder().string());
    if (run.exitCode == 0)
        return true;
    // The server's log is added because pg_ctl sends the server's messages there, not to its own
    // output.
    m_problem = fs::path(program).filename().string() + " failed (exit " + std::to_string(run.exitCode) +
                "): " + run.err + run.out + ReadWholeFile(m_folder.Path("log")).value_or("");
    return false;
}

bool PostgresServer::Start()
{
    m_problem.clear();
    // An empty listen_addresses turns TCP off and -k puts the socket in the test's folder. Without
    // fsync a crash of the machine could lose data, which does not matter for a cluster thrown
    // away.
    const std::string options =
        "-k " + m_folder.Folder().string() + " -c listen_addresses='' -p " + kPort + " -c fsync=off";
    return Run(m_bin + "/pg_ctl",
               {"-D", m_folder.Path("data"), "-l", m_folder.Path("log"), "-o", options, "-w", "-t", "120", "start"});
}

bool PostgresServer::Stop()
{
    // Fast mode disconnects clients and rolls back their transactions instead of waiting for them
    // to leave.
    return Run(m_bin + "/pg_ctl", {"-D", m_folder.Path("data"), "-m", "fast", "-w", "-t", "120", "stop"});
}

void PostgresServer::Pause()
{
    SignalProcesses(SIGSTOP);
}

void PostgresServer::Resume()
{
    SignalProcesses(SIGCONT);
}

// The server (its pid the first line of postmaster.pid) and the processes it
// started.
void PostgresServer::SignalProcesses(int signal) const
{
    std::istringstream lockFile(ReadWholeFile(m_folder.Path("data/postmaster.pid")).value_or(""));
    int server = 0;
    if (!(lockFile >> server) || server <= 0) {
        ADD_FAILURE() << "the server is not running";
        return;
    }
    // The server is signalled before its children are looked up, so that when pausing it cannot
    // start another one during the walk.
    kill(server, signal);
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        // stat: pid (name) state ppid ...; the name may hold spaces, not ')'.
        const std::string stat = ReadWholeFile((entry.path() / "stat").string()).value_or("");
        // From "12 (a b) S 7 ..." this leaves " S 7 ...", giving state S and parent 7. An entry
        // with no stat file gives an empty text (npos + 1 is 0), fails to parse and is passed
        // over.
        std::istringstream rest(stat.substr(stat.rfind(')') + 1));
        char state = 0;
        int parent = 0;
        if (rest >> state >> parent && parent == server)
            kill(std::stoi(entry.path().filename().string()), signal);
    }
}

std::string PostgresServer::Address(const std::string& user, const std::string& password) const
{
    // A slash would end the host part of the URL, so /tmp/x is written %2Ftmp%2Fx. libpq decodes
    // it and takes a host starting with a slash as a socket folder, where the port picks the
    // socket.
    std::string folder;
    for (const char c : m_folder.Folder().string())
        folder += c == '/' ? std::string("%2F") : std::string(1, c);
    return "postgresql://" + user + (password.empty() ? "" : ":" + password) + "@" + folder + ":" + kPort + "/postgres";
}

std::vector<std::vector<std::string>> PostgresServer::Query(const std::string& sql) const
{
    std::vector<std::vector<std::string>> rows;
    // A failed connection needs no check of its own: PQexec then gives a null result, whose status
    // is a fatal error, and PQclear accepts null.
    PGconn* connection = PQconnectdb(Address().c_str());
    PGresult* result = PQexec(connection, sql.c_str());
    const auto status = PQresultStatus(result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        ADD_FAILURE() << sql << ": " << PQerrorMessage(connection);
    for (int row = 0; status == PGRES_TUPLES_OK && row < PQntuples(result); ++row) {
        rows.emplace_back();
        for (int column = 0; column < PQnfields(result); ++column)
            rows.back().emplace_back(PQgetvalue(result, row, column));
    }
    PQclear(result);
    PQfinish(connection);
    return rows;
}
