#include "protocol/VersionQuery.h"

#include "package/DeviceModels.h"
#include "protocol/Link.h"

namespace {

// How a query's reply turned out.
enum class Reply {
    Received,
    Failed,      // may be retried while the run's retry is unused
    FinalFailure // fails at once and uses up the retry (version number 0)
};

// The queries of one run: one retry in the whole run, and the data buffers
// that start at zero and keep their contents between the run's reads, so a
// reply cut short is echoed and decoded with the earlier bytes in place.
class VersionRun {
public:
    VersionRun(ISerialLine& port, IDeviceSearch& search) : m_port(port), m_search(search) {}

    // A version word with a version number other than 0, or nothing.
    std::optional<VersionWord> ReadVersionWord(const char* command)
    {
        const bool received = Query([&] {
            if (!Exchange(command, m_versionWord, sizeof m_versionWord))
                return Reply::Failed;
            if (DecodeVersionWord(m_versionWord[0], m_versionWord[1]).version != 0)
                return Reply::Received;
            m_failedStep = "version 0";
            return Reply::FinalFailure;
        });
        if (!received)
            return std::nullopt;
        return DecodeVersionWord(m_versionWord[0], m_versionWord[1]);
    }

    // The database date's "%d" text when it passes the date checks, or nothing.
    std::optional<std::string> ReadDateText(const char* command)
    {
        const bool received = Query([&] {
            return Exchange(command, m_dateWord, sizeof m_dateWord) && IsValidDateText(DateWordText(m_dateWord))
                       ? Reply::Received
                       : Reply::Failed;
        });
        if (!received)
            return std::nullopt;
        return DateWordText(m_dateWord);
    }

    // The step at which the last failed attempt stopped.
    const std::string& FailedStep() const { return m_failedStep; }

private:
    // Runs one query, again once if it is the run's first failure. The port
    // is closed after every attempt.
    template <typename Attempt>
    bool Query(Attempt attempt)
    {
        for (;;) {
            const Reply reply = attempt();
            m_port.Close();
            if (reply == Reply::Received)
                return true;
            const bool mayRetry = reply == Reply::Failed && !m_bRetryUsed;
            m_bRetryUsed = true;
            if (!mayRetry)
                return false;
        }
    }

    bool Exchange(const char* command, uint8_t* data, uint32_t length)
    {
        const char* failedStep = "";
        const bool passed = QueryExchange(m_port, m_search, command, data, length, kQueryLimitMs, &failedStep);
        if (!passed)
            m_failedStep = failedStep;
        return passed;
    }

    ISerialLine& m_port;
    IDeviceSearch& m_search;
    bool m_bRetryUsed = false;
    std::string m_failedStep;
    uint8_t m_versionWord[2] = {};
    uint8_t m_dateWord[4] = {};
};

} // namespace

uint8_t KnownModel(uint8_t code)
{
    return FindDeviceModel(code) ? code : 0;
}

uint8_t DeviceVersions::Model() const
{
    return modelCode ? KnownModel(*modelCode) : 0;
}

DeviceVersions QueryDeviceVersions(ISerialLine& line, IDeviceSearch& search)
{
    VersionRun run(line, search);
    DeviceVersions result;
    result.ui = run.ReadVersionWord("UIV");
    result.connected = result.ui.has_value();
    if (result.ui) {
        result.modelCode = result.ui->model;
        result.port = search.LastPort();
    } else
        result.reason = "UIV: " + run.FailedStep();
    result.rd = run.ReadVersionWord("RDV");
    if (LacksGps(result.Model()))
        return result;
    result.gpsQueried = true;
    result.gps = run.ReadVersionWord("VSF");
    result.dateText = run.ReadDateText("VBD");
    return result;
}
