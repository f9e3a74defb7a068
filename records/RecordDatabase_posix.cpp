#include "records/RecordDatabase.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <libpq-fe.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <thread>
#include <unistd.h>

#include "records/RecordLedger.h"

namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

constexpr auto kConnectTimeout = std::chrono::seconds(5);
// A server that has not answered a command for this long is taken as gone
// (a host that hangs, a network cut without a word): the connection is
// dropped, and what the command did is sent again later.
constexpr auto kAnswerLimit = std::chrono::seconds(30);
constexpr auto kFirstRetry = std::chrono::milliseconds(500);
constexpr auto kLongestRetry = std::chrono::milliseconds(10000);
constexpr std::size_t kBatchSize = 100;

const char* const kTableExists = "SELECT to_regclass('flashwright_records') IS NOT NULL";
const char* const kCreateTable =
    "CREATE TABLE IF NOT EXISTS flashwright_records (id uuid PRIMARY KEY, station text NOT NULL, tool_version text, "
    "port text, usb_vid_pid text, usb_serial text, package_file text, package_sha256 text, model text, "
    "result text NOT NULL, reason text, started timestamptz, ended timestamptz, seconds double precision, "
    "record jsonb NOT NULL)";
// Each record once by its id, the table's only unique key. The conflict is
// not named ("ON CONFLICT (id)"): naming it needs the right to read the
// column too, and a station's role may only have the right to insert.
const char* const kInsert =
    "INSERT INTO flashwright_records (id, station, tool_version, port, usb_vid_pid, usb_serial, package_file, "
    "package_sha256, model, result, reason, started, ended, seconds, record) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15) ON CONFLICT DO NOTHING";
constexpr int kInsertValues = 15;

// Why a step failed: libpq's message, and the server's SQLSTATE when the
// server answered with an error.
struct Problem {
    std::string text, state;
    bool Empty() const { return text.empty(); }
    // The record's own values were refused (a data exception, a column's
    // constraint), not the insert as such.
    bool OfTheRecord() const { return state.starts_with("22") || state.starts_with("23"); }
    // The server answered and said no; the rest (no answer, a connection
    // lost or ended by the server's shutdown) is the way to it.
    bool Refusal() const { return !state.empty() && !state.starts_with("08") && !state.starts_with("57"); }
};

struct ConnectionEnd {
    void operator()(PGconn* connection) const { PQfinish(connection); }
};
using Connection = std::unique_ptr<PGconn, ConnectionEnd>;
struct ResultEnd {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultEnd>;

struct Options {
    PQconninfoOption* list = nullptr;
    std::string problem; // libpq's, unfiltered
    explicit Options(const std::string& address)
    {
        char* message = nullptr;
        list = PQconninfoParse(address.c_str(), &message);
        if (message) {
            problem = message;
            PQfreemem(message);
        }
    }
    ~Options() { PQconninfoFree(list); }
    Options(const Options&) = delete;
    Options& operator=(const Options&) = delete;
    std::string Value(const std::string& keyword) const
    {
        for (auto* option = list; option && option->keyword; ++option)
            if (keyword == option->keyword && option->val)
                return option->val;
        return "";
    }
};

// What of an address could be a secret, as its text has it: a URL's user
// part with its password, the password alone, and each password= value (a
// user's name is no secret, and messages about a role need it). libpq's messages may repeat
// parts of an address it could not parse.
std::vector<std::string> SecretsOf(const std::string& address)
{
    std::vector<std::string> secrets;
    for (auto scheme = address.find("://"); scheme != std::string::npos; scheme = address.find("://", scheme + 3)) {
        const auto start = scheme + 3;
        const auto end = address.find_first_of("/?", start);
        const std::string authority = address.substr(start, end == std::string::npos ? end : end - start);
        const auto at = authority.rfind('@');
        if (at == std::string::npos)
            continue;
        const std::string userPart = authority.substr(0, at);
        if (const auto colon = userPart.find(':'); colon != std::string::npos)
            secrets.insert(secrets.end(), {userPart, userPart.substr(colon + 1)});
    }
    const std::string keyword = "password";
    for (auto key = address.find(keyword); key != std::string::npos; key = address.find(keyword, key + 1)) {
        auto value = address.find_first_not_of(" \t", key + keyword.size());
        if (value == std::string::npos || address[value] != '=')
            continue;
        value = address.find_first_not_of(" \t", value + 1);
        if (value == std::string::npos)
            continue;
        const bool quoted = address[value] == '\'';
        if (quoted)
            ++value;
        const auto end = quoted ? address.find('\'', value) : address.find_first_of(" \t&", value);
        secrets.push_back(address.substr(value, end == std::string::npos ? end : end - value));
    }
    Options options(address);
    secrets.push_back(options.Value("password"));
    if (const char* fromEnvironment = std::getenv("PGPASSWORD"))
        secrets.emplace_back(fromEnvironment);
    return secrets;
}

// libpq's message on one line, without anything of the address that could
// be a secret.
std::string PlainMessage(std::string message, const std::string& address)
{
    auto secrets = SecretsOf(address);
    std::sort(secrets.begin(), secrets.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    for (const auto& secret : secrets) {
        if (secret.empty())
            continue;
        for (auto at = message.find(secret); at != std::string::npos; at = message.find(secret, at + 3))
            message.replace(at, secret.size(), "***");
    }
    std::string plain;
    for (const char c : message) {
        const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        if (!space)
            plain += c;
        else if (!plain.empty() && plain.back() != ' ')
            plain += ' ';
    }
    while (!plain.empty() && plain.back() == ' ')
        plain.pop_back();
    return plain;
}

std::string PercentEncodedSlashes(const std::string& host)
{
    std::string encoded;
    for (const char c : host)
        encoded += c == '/' ? std::string("%2F") : std::string(1, c);
    return encoded;
}

// The record's value at the path of keys as the database's text; nullopt
// (SQL's NULL) when absent or null.
std::optional<std::string> ValueAt(const Json& record, std::initializer_list<const char*> keys)
{
    const Json* at = &record;
    for (const char* key : keys) {
        if (!at->is_object())
            return std::nullopt;
        const auto next = at->find(key);
        if (next == at->end())
            return std::nullopt;
        at = &*next;
    }
    if (at->is_string())
        return at->get<std::string>();
    if (at->is_number())
        return at->dump();
    return std::nullopt;
}

// The insert's values for one record, in kInsert's order.
std::array<std::optional<std::string>, kInsertValues> InsertValues(const Json& record)
{
    auto model = ValueAt(record, {"package", "versions", "model"});
    if (!model)
        model = ValueAt(record, {"before", "model"});
    return {ValueAt(record, {"id"}),
            ValueAt(record, {"station"}).value_or(""),
            ValueAt(record, {"tool_version"}),
            ValueAt(record, {"port"}),
            ValueAt(record, {"usb", "vid_pid"}),
            ValueAt(record, {"usb", "serial"}),
            ValueAt(record, {"package", "file"}),
            ValueAt(record, {"package", "sha256"}),
            model,
            ValueAt(record, {"result"}).value_or(""),
            ValueAt(record, {"reason"}),
            ValueAt(record, {"started"}),
            ValueAt(record, {"ended"}),
            ValueAt(record, {"seconds"}),
            record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

std::string IdOf(const Json& record)
{
    return record["id"].get<std::string>();
}

std::string RecordsText(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " record" : " records");
}

} // namespace

std::string DatabaseAddressProblem(const std::string& address)
{
    if (address.empty())
        return "no database address was given";
    Options options(address);
    if (options.list)
        return "";
    return "the database address cannot be used: " + PlainMessage(options.problem, address);
}

std::string DatabaseAddressShown(const std::string& address)
{
    Options options(address);
    if (!options.list)
        return "";
    std::string host = options.Value("host");
    if (host.empty())
        host = options.Value("hostaddr");
    const std::string port = options.Value("port");
    return "postgresql://" + PercentEncodedSlashes(host) + (port.empty() ? "" : ":" + port) + "/" +
           options.Value("dbname");
}

// The thread that sends. A failure it meets drops the connection; the next
// try connects afresh.
class RecordDatabase::Sender {
public:
    Sender(std::string address, std::string recordFile, std::function<void(const DatabaseNews&)> tell)
        : m_address(std::move(address)), m_shown(DatabaseAddressShown(m_address)), m_recordFile(std::move(recordFile)),
          m_tell(std::move(tell))
    {
        if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
            m_wake[0] = m_wake[1] = -1;
        m_thread = std::thread([this] { Run(); });
    }

    ~Sender()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        if (m_wake[1] >= 0) {
            [[maybe_unused]] const auto written = write(m_wake[1], "x", 1);
        }
        m_thread.join();
        for (const int fd : m_wake)
            if (fd >= 0)
                close(fd);
    }

    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    void RecordAdded()
    {
        {
            std::lock_guard lock(m_mutex);
            ++m_generation;
        }
        m_changed.notify_all();
    }

    std::size_t Drain(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(m_mutex);
        const auto wanted = ++m_generation;
        m_changed.notify_all();
        if (m_changed.wait_for(lock, limit, [&] { return m_looked >= wanted && m_waiting == 0; }))
            return 0;
        lock.unlock();
        return CountWaitingRecords(m_recordFile);
    }

private:
    enum class Ready { yes, woken, late };

    // Waits until the socket is ready for events, the sender is woken to
    // stop, or the deadline (when there is one) has passed.
    Ready WaitForSocket(int socket, short events, std::optional<Clock::time_point> deadline) const
    {
        pollfd fds[2] = {{socket, events, 0}, {m_wake[0], POLLIN, 0}};
        for (;;) {
            int timeout = -1;
            if (deadline) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
                timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
            }
            const int ready = poll(fds, 2, timeout);
            if (ready < 0 && errno == EINTR)
                continue;
            if (fds[1].revents != 0)
                return Ready::woken;
            return ready == 0 ? Ready::late : Ready::yes; // an error is libpq's to find
        }
    }

    // A connection, or why there is none.
    Connection Connect(Problem& problem) const
    {
        const char* keywords[] = {"dbname", "connect_timeout", "fallback_application_name", nullptr};
        const std::string seconds = std::to_string(kConnectTimeout.count());
        const char* values[] = {m_address.c_str(), seconds.c_str(), "flashwright", nullptr};
        Connection connection(PQconnectStartParams(keywords, values, 1));
        const auto deadline = Clock::now() + kConnectTimeout;
        auto state = PGRES_POLLING_WRITING;
        while (connection && PQstatus(connection.get()) != CONNECTION_BAD && state != PGRES_POLLING_FAILED) {
            if (state == PGRES_POLLING_OK) {
                PQsetnonblocking(connection.get(), 1);
                return connection;
            }
            const auto ready =
                WaitForSocket(PQsocket(connection.get()), state == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline);
            if (ready == Ready::woken)
                return {};
            if (ready == Ready::late) {
                problem.text = "no answer within " + seconds + " seconds";
                return {};
            }
            state = PQconnectPoll(connection.get());
        }
        problem.text = connection ? PQerrorMessage(connection.get()) : "out of memory";
        return {};
    }

    // Runs one command and waits for its result: a result when the command
    // did what it should (status wanted), else nullptr and why not.
    Result Execute(PGconn* connection, const char* command, ExecStatusType wanted, Problem& problem,
                   const std::vector<const char*>& values = {}) const
    {
        if (!PQsendQueryParams(connection, command, static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                               nullptr, 0)) {
            problem.text = PQerrorMessage(connection);
            return {};
        }
        Result last;
        for (;;) {
            const int unsent = PQflush(connection);
            if (unsent < 0) {
                problem.text = PQerrorMessage(connection);
                return {};
            }
            while (unsent == 0 && !PQisBusy(connection)) {
                Result next(PQgetResult(connection));
                if (!next)
                    return Outcome(connection, std::move(last), wanted, problem);
                last = std::move(next);
            }
            const auto events = static_cast<short>(POLLIN | (unsent ? POLLOUT : 0));
            const auto ready = WaitForSocket(PQsocket(connection), events, Clock::now() + kAnswerLimit);
            if (ready != Ready::yes) {
                problem.text = ready == Ready::woken
                                   ? "stopped"
                                   : "no answer within " + std::to_string(kAnswerLimit.count()) + " seconds";
                return {};
            }
            if (!PQconsumeInput(connection)) {
                problem.text = PQerrorMessage(connection);
                return {};
            }
        }
    }

    static Result Outcome(PGconn* connection, Result result, ExecStatusType wanted, Problem& problem)
    {
        if (result && PQresultStatus(result.get()) == wanted)
            return result;
        const char* message = result ? PQresultErrorField(result.get(), PG_DIAG_MESSAGE_PRIMARY) : nullptr;
        const char* state = result ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
        problem = {message ? message : PQerrorMessage(connection), state ? state : ""};
        return {};
    }

    // Makes the table when it is absent: a table made beforehand needs no
    // right to create one.
    bool MakeTable(PGconn* connection, Problem& problem) const
    {
        const auto exists = Execute(connection, kTableExists, PGRES_TUPLES_OK, problem);
        if (!exists)
            return false;
        if (std::string(PQgetvalue(exists.get(), 0, 0)) == "t")
            return true;
        if (Execute(connection, kCreateTable, PGRES_COMMAND_OK, problem))
            return true;
        // Another station made it at the same moment: "IF NOT EXISTS" does
        // not keep two from trying at once, and the second fails.
        const bool madeMeanwhile = problem.state == "23505" || problem.state == "42P07" || problem.state == "42710";
        if (madeMeanwhile)
            problem = {};
        return madeMeanwhile;
    }

    // Inserts the records in one transaction.
    bool Insert(PGconn* connection, const std::vector<Json>& records, Problem& problem) const
    {
        if (!Execute(connection, "BEGIN", PGRES_COMMAND_OK, problem))
            return false;
        for (const auto& record : records) {
            const auto values = InsertValues(record);
            std::vector<const char*> pointers;
            for (const auto& value : values)
                pointers.push_back(value ? value->c_str() : nullptr);
            if (!Execute(connection, kInsert, PGRES_COMMAND_OK, problem, pointers))
                return false;
        }
        return Execute(connection, "COMMIT", PGRES_COMMAND_OK, problem) != nullptr;
    }

    // What one look ended in.
    struct Look {
        Problem problem; // empty when every record waiting went in, or was refused for its own values
        std::size_t sent = 0, waiting = 0;
    };

    // Connects when there is no connection, then sends what is waiting, a
    // batch at a time, each told as it goes in.
    Look SendWaiting(Connection& connection)
    {
        Look look;
        auto records = WaitingRecords(m_recordFile, m_sent);
        look.waiting = records.size();
        if (!connection) {
            connection = Connect(look.problem);
            if (!connection)
                return look;
            if (!MakeTable(connection.get(), look.problem))
                return look;
        }
        std::erase_if(records, [&](const Json& record) { return m_refused.contains(IdOf(record)); });
        for (std::size_t first = 0; first < records.size(); first += kBatchSize) {
            const auto end =
                records.begin() + static_cast<std::ptrdiff_t>(std::min(first + kBatchSize, records.size()));
            if (!SendBatch(connection.get(), {records.begin() + static_cast<std::ptrdiff_t>(first), end}, look))
                return look;
        }
        return look;
    }

    // Sends the batch in one transaction. When the values of one of its
    // records are refused, sends its records one by one so that the others
    // go in; the refused one is told and not tried again (it stays in the
    // file, waiting). False when the database failed the insert as such.
    bool SendBatch(PGconn* connection, const std::vector<Json>& batch, Look& look)
    {
        Problem problem;
        if (Insert(connection, batch, problem)) {
            Sent(batch);
            look.sent += batch.size();
            look.waiting -= batch.size();
            Tell({false, "the database took " + RecordsText(batch.size()), batch.size(), look.waiting});
            return true;
        }
        if (!problem.OfTheRecord() || PQstatus(connection) != CONNECTION_OK) {
            look.problem = problem;
            return false;
        }
        Problem ignored; // a connection that fails here fails the next insert
        Execute(connection, "ROLLBACK", PGRES_COMMAND_OK, ignored);
        if (batch.size() > 1)
            return std::all_of(batch.begin(), batch.end(),
                               [&](const Json& record) { return SendBatch(connection, {record}, look); });
        m_refused.insert(IdOf(batch.front()));
        Tell({true,
              "the database refused the record " + IdOf(batch.front()) + ": " + PlainMessage(problem.text, m_address),
              0, look.waiting});
        return true;
    }

    // Keeps that the records went in. A ledger that cannot be written costs
    // nothing but their sending again after a restart.
    void Sent(const std::vector<Json>& batch)
    {
        std::vector<std::string> ids;
        for (const auto& record : batch)
            ids.push_back(IdOf(record));
        AppendToLedger(m_recordFile, ids);
        m_sent.insert(ids.begin(), ids.end());
    }

    void Tell(const DatabaseNews& news)
    {
        if (m_tell && !Stopping())
            m_tell(news);
    }

    std::string FailureText(const Look& look) const
    {
        const std::string what = look.problem.Refusal() ? " refused the records: " : " cannot be reached: ";
        return "the database " + m_shown + what + PlainMessage(look.problem.text, m_address);
    }

    bool Stopping()
    {
        std::lock_guard lock(m_mutex);
        return m_stopping;
    }

    void Run()
    {
        m_sent = ReadLedger(m_recordFile);
        Connection connection;
        auto retry = kFirstRetry;
        bool failing = false;
        while (!Stopping()) {
            const auto generation = Generation();
            const bool reused = connection != nullptr;
            auto look = SendWaiting(connection);
            if (!look.problem.Empty() && reused && !Stopping()) {
                connection.reset(); // a server started again since: the old connection is gone
                look = SendWaiting(connection);
            }
            if (Stopping())
                break;
            if (look.problem.Empty()) {
                if (failing && look.sent == 0)
                    Tell({false, "the database takes records again", 0, 0});
                failing = false;
                retry = kFirstRetry;
            } else {
                connection.reset();
                if (!failing)
                    Tell({true, FailureText(look), 0, look.waiting});
                failing = true;
            }
            Looked(generation, look.waiting);
            WaitForWork(generation, failing ? std::optional(retry) : std::nullopt);
            if (failing)
                retry = std::min(retry * 2, kLongestRetry);
        }
    }

    std::uint64_t Generation()
    {
        std::lock_guard lock(m_mutex);
        return m_generation;
    }

    void Looked(std::uint64_t generation, std::size_t waiting)
    {
        {
            std::lock_guard lock(m_mutex);
            m_looked = generation;
            m_waiting = waiting;
        }
        m_changed.notify_all();
    }

    // Waits for a record added, a drain, the stop, or the retry's time.
    void WaitForWork(std::uint64_t generation, std::optional<std::chrono::milliseconds> retry)
    {
        std::unique_lock lock(m_mutex);
        const auto woken = [&] { return m_stopping || m_generation != generation; };
        if (retry)
            m_changed.wait_for(lock, *retry, woken);
        else
            m_changed.wait(lock, woken);
    }

    const std::string m_address, m_shown, m_recordFile;
    const std::function<void(const DatabaseNews&)> m_tell;
    std::unordered_set<std::string> m_sent, m_refused; // the sender thread's own
    int m_wake[2] = {-1, -1};                          // written to when stopping, to end a wait on the server at once

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopping = false;
    std::uint64_t m_generation = 1; // counts the records added and drains asked for
    std::uint64_t m_looked = 0;     // the generation the last look began at
    std::size_t m_waiting = 0;      // what that look left waiting
    std::thread m_thread;
};

RecordDatabase::RecordDatabase(std::string address, std::string recordFile,
                               std::function<void(const DatabaseNews&)> tell)
    : m_sender(std::make_unique<Sender>(std::move(address), std::move(recordFile), std::move(tell)))
{
}

RecordDatabase::~RecordDatabase() = default;

void RecordDatabase::RecordAdded()
{
    m_sender->RecordAdded();
}

std::size_t RecordDatabase::Drain(std::chrono::milliseconds limit)
{
    return m_sender->Drain(limit);
}
