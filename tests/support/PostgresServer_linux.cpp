#include "support/PostgresServer.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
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
        for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", error))
            versions.push_back(entry.path() / "bin");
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
    Start();
}

PostgresServer::~PostgresServer()
{
    if (!m_absent.empty() || !fs::exists(m_folder.Folder() / "data" / "postmaster.pid"))
        return;
    Run(m_bin + "/pg_ctl", {"-D", m_folder.Path("data"), "-m", "immediate", "-w", "stop"});
}

bool PostgresServer::Run(const std::string& program, const std::vector<std::string>& args)
{
    std::vector<std::string> command = m_asServer;
    command.push_back(program);
    command.insert(command.end(), args.begin(), args.end());
    const std::string first = command.front();
    command.erase(command.begin());
    const ProgramRun run = RunProgram(first, command, CurrentEnvironment(), m_folder.Folder().string());
    if (run.exitCode == 0)
        return true;
    m_problem = fs::path(program).filename().string() + " failed (exit " + std::to_string(run.exitCode) +
                "): " + run.err + run.out + ReadWholeFile(m_folder.Path("log")).value_or("");
    return false;
}

bool PostgresServer::Start()
{
    m_problem.clear();
    const std::string options =
        "-k " + m_folder.Folder().string() + " -c listen_addresses='' -p " + kPort + " -c fsync=off";
    return Run(m_bin + "/pg_ctl",
               {"-D", m_folder.Path("data"), "-l", m_folder.Path("log"), "-o", options, "-w", "-t", "120", "start"});
}

bool PostgresServer::Stop()
{
    return Run(m_bin + "/pg_ctl", {"-D", m_folder.Path("data"), "-m", "fast", "-w", "-t", "120", "stop"});
}

std::string PostgresServer::Address(const std::string& user, const std::string& password) const
{
    std::string folder;
    for (const char c : m_folder.Folder().string())
        folder += c == '/' ? std::string("%2F") : std::string(1, c);
    return "postgresql://" + user + (password.empty() ? "" : ":" + password) + "@" + folder + ":" + kPort + "/postgres";
}

std::vector<std::vector<std::string>> PostgresServer::Query(const std::string& sql) const
{
    std::vector<std::vector<std::string>> rows;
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
