#include <optional>

#include "package/PackageLayout.h"
#include "protocol/DeviceProtocol.h"
#include "protocol/Link.h"

namespace {

// Every read of a version query waits at most this long.
constexpr uint32_t kQueryLimitMs = 100;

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
    explicit VersionRun(CSerialPort& port) : m_port(port) {}

    // A version word with a version number other than 0, or nothing.
    std::optional<VersionWord> ReadVersionWord(const char* command)
    {
        const bool received = Query([&] {
            if (!Exchange(command, m_versionWord, sizeof m_versionWord))
                return Reply::Failed;
            return DecodeVersionWord(m_versionWord[0], m_versionWord[1]).version != 0 ? Reply::Received
                                                                                   : Reply::FinalFailure;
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

    // One exchange up to and including "END": find, open, handshake, purge,
    // command, "DAT", data with its echo and ACK, "END" and its ACK.
    bool Exchange(const char* command, uint8_t* data, uint32_t length)
    {
        if (FindAndOpen(m_port, kQuerySearchTries) != 1)
            return false;
        if (!Handshake(m_port, kQueryLimitMs))
            return false;
        m_port.Purge();
        WriteWord(m_port, command);
        if (ReadCommandAnswer(m_port, kQueryLimitMs, "DAT") != Answer::Accepted)
            return false;
        if (!m_port.ReadBytes(kQueryLimitMs, data, length))
            return false;
        m_port.WriteBytes(data, length);
        if (!ReadAck(m_port, kQueryLimitMs))
            return false;
        return EndExchange(m_port, kQueryLimitMs);
    }

    CSerialPort& m_port;
    bool m_bRetryUsed = false;
    uint8_t m_versionWord[2] = {};
    uint8_t m_dateWord[4] = {};
};

std::string VersionText(const std::optional<VersionWord>& word)
{
    return word ? std::to_string(word->version) : "0";
}

// Shows the model of a UI version word and returns the code the dialog keeps
// (0 for a code that is neither model).
uint8_t ShowDeviceModel(IWindowServices& wnd, uint8_t code)
{
    const std::string name = ModelName(code);
    wnd.SetDlgItemText(IDC_DEV_MODEL, name.empty() ? "??" : name);
    if (code == 1)
        wnd.SetDlgItemText(IDC_DEV_GPS_VER, "000");
    return name.empty() ? 0 : code;
}

} // namespace

bool CDeviceProtocol::ReadDeviceVersions()
{
    auto portLock = LockPort();
    VersionRun run(m_port);
    m_nDeviceModel = 0;

    const std::optional<VersionWord> ui = run.ReadVersionWord("UIV");
    m_strDevUiVer = VersionText(ui);
    ShowDevUiVer(m_strDevUiVer);
    if (ui)
        m_nDeviceModel = ShowDeviceModel(m_wnd, ui->model);

    m_strDevRdVer = VersionText(run.ReadVersionWord("RDV"));
    ShowDevRdVer(m_strDevRdVer);

    if (m_nDeviceModel == 1) {
        m_wnd.SetDlgItemText(IDC_DEV_GPS_VER, "000");
        m_wnd.SetDlgItemText(IDC_DEV_DB_DATE, ",000");
    } else {
        m_strDevGpsVer = VersionText(run.ReadVersionWord("VSF"));
        ShowDevGpsVer(m_strDevGpsVer);
        const std::optional<std::string> date = run.ReadDateText("VBD");
        m_wnd.SetDlgItemText(IDC_DEV_DB_DATE, date ? FormatDateText(*date) : ",---");
    }

    for (int id : {IDC_READ_VERSION, IDC_OPEN, IDC_START_DOWNLOAD, IDC_CLOSE})
        m_wnd.EnableWindow(id, true);
    m_wnd.EnableCloseCommand(true);
    const bool connected = ui.has_value();
    m_wnd.SetDlgItemText(IDC_STATUS, connected ? "Connected!" : "Disconnected!");
    return connected;
}

bool CDeviceProtocol::OnBnClickedReadVersion()
{
    if (m_bAutoConnect) {
        // The watcher owns the port; it reads the versions when it next finds the device.
        m_bNeedVersionRead = 1;
        return false;
    }
    // While a download runs, only the read it asks for after its success
    // goes ahead. Any other Read Version command (an ending watcher's, sent
    // just before Start Download was pressed) would take the port before the
    // download thread does and give the buttons back in the middle of the run;
    // the download reads the versions itself when it succeeds.
    if (m_bBusy && !m_bDownloadAwaitsRead.exchange(0))
        return false;
    m_wnd.EnableWindow(IDC_START_DOWNLOAD, false);
    m_wnd.EnableWindow(IDC_OPEN, false);
    m_wnd.EnableWindow(IDC_READ_VERSION, false);
    return ReadDeviceVersions();
}

void CDeviceProtocol::ShowDevUiVer(const std::string& text)
{
    if (text == "0") {
        m_wnd.SetDlgItemText(IDC_DEV_UI_VER, "___.");
        m_wnd.SetDlgItemText(IDC_DEV_MODEL, "___");
        return;
    }
    m_wnd.SetDlgItemText(IDC_DEV_UI_VER, PadVersionText(text) + ".");
}

void CDeviceProtocol::ShowDevRdVer(const std::string& text)
{
    m_wnd.SetDlgItemText(IDC_DEV_RD_VER, text == "0" ? "___." : PadVersionText(text) + ".");
}

void CDeviceProtocol::ShowDevGpsVer(const std::string& text)
{
    m_wnd.SetDlgItemText(IDC_DEV_GPS_VER, text == "0" ? "___" : PadVersionText(text));
}
