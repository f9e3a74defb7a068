#include "records/RecordDatabase.h"

#include "records/RecordLedger.h"

// The Windows build has no PostgreSQL client: no address can be used, and a
// sender made all the same sends nothing; its records stay in the file.

std::string DatabaseAddressProblem(const std::string&)
{
    return "this build has no PostgreSQL client: --record-to is not available on Windows";
}

std::string DatabaseAddressShown(const std::string&)
{
    return "";
}

class RecordDatabase::Sender {
public:
    explicit Sender(std::string recordFile) : recordFile(std::move(recordFile)) {}
    const std::string recordFile;
};

RecordDatabase::RecordDatabase(std::string, std::string recordFile, std::function<void(const DatabaseNews&)>)
    : m_sender(std::make_unique<Sender>(std::move(recordFile)))
{
}

RecordDatabase::~RecordDatabase() = default;

void RecordDatabase::RecordAdded()
{
}

std::size_t RecordDatabase::Drain(std::chrono::milliseconds)
{
    return CountWaitingRecords(m_sender->recordFile);
}
