/*
 * Runs the read-version command against simulated devices and compares its output with what their
 * settings should give. A table drives the JSON test: a row sets up a device, with a fault where
 * needed, chooses the ports named on the command line and lists the expected members in printed
 * order. The other tests cover the plain text, a search over two ports, usage errors and help.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "CliRun.h"
#include "support/DeviceFixture.h"

namespace {

devsim::Config NeverBeacons()
{
    devsim::Config config;
    // Without a beacon the search finds no device on this port: the tool reports Disconnected!
    // with blank texts and exits with 1.
    config.beacon = false;
    return config;
}

class ReadVersionCli : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps gtest from running the test body, so a program that is
        // not built gives this hint instead of many failed comparisons.
        ASSERT_EQ(access(CliPath().c_str(), X_OK), 0) << "build the flashwright-cli target first: " << CliPath();
    }
};

TEST_F(ReadVersionCli, JsonHoldsTheDeviceGroupTexts)
{
    // The first entry of fields has to be status: the check of the port member reads fields[0] to
    // decide between the port's name and null.
    struct Row {
        const char* name;
        devsim::Config config;
        std::vector<devsim::Fault> faults;
        int exitCode;
        std::vector<std::pair<std::string, std::string>> fields; // the texts, in the printed order
        nlohmann::ordered_json versions;                         // the same as values
        std::string portName = {};    // a link to the port, in a fresh folder, given instead of its path
        std::string missingPort = {}; // a path that is no port, given after the port
        bool portGiven = true;        // false: only missingPort is given
    };
    using Json = nlohmann::ordered_json;
    auto versions = [](Json model, Json code, Json ui, Json rd, Json gps, Json date) {
        return Json{{"model", model}, {"model_code", code}, {"ui", ui}, {"rd", rd}, {"gps", gps}, {"db_date", date}};
    };
    // DeviceConfig takes the model code, the UI, RD and GPS versions and the date: 3, 5, 45, 123,
    // 20190522 is shown as KZT5, 005, 045, 123 and 2019/05/22. With model code 1 the GPS version 7
    // and the date are not reported: zeros as texts, null as values. A UI version of zero blanks
    // model and UI and counts as disconnected, yet the RD and GPS versions stay.
    const Row rows[] = {
        {"Kzt5",
         DeviceConfig(3, 5, 45, 123, 20190522),
         {},
         0,
         {{"status", "Connected!"},
          {"model", "KZT5"},
          {"ui", "005."},
          {"rd", "045."},
          {"gps", "123"},
          {"db", ",2019/05/22"}},
         versions("KZT5", 3, 5, 45, 123, "2019-05-22")},
        {"Kzt3",
         DeviceConfig(1, 42, 6, 7, 20190522),
         {},
         0,
         {{"status", "Connected!"}, {"model", "KZT3"}, {"ui", "042."}, {"rd", "006."}, {"gps", "000"}, {"db", ",000"}},
         versions("KZT3", 1, 42, 6, nullptr, nullptr)},
        {"UiVersionZero",
         DeviceConfig(3, 5, 6, 7, 20131231),
         {{"UIV", devsim::Step::Data, devsim::FaultKind::VersionZero, 1}},
         1,
         {{"status", "Disconnected!"},
          {"model", "___"},
          {"ui", "___."},
          {"rd", "006."},
          {"gps", "007"},
          {"db", ",---"}},
         versions(nullptr, nullptr, nullptr, 6, 7, nullptr)},
        // A name that is not UTF-8 shows with U+FFFD in its place.
        {"PortNameNotUtf8",
         DeviceConfig(3, 5, 45, 123, 20190522),
         {},
         0,
         {{"status", "Connected!"},
          {"model", "KZT5"},
          {"ui", "005."},
          {"rd", "045."},
          {"gps", "123"},
          {"db", ",2019/05/22"}},
         versions("KZT5", 3, 5, 45, 123, "2019-05-22"),
         "port\xff"},
        {"NoDevice",
         NeverBeacons(),
         {},
         1,
         {{"status", "Disconnected!"},
          {"model", "___"},
          {"ui", "___."},
          {"rd", "___."},
          {"gps", "___"},
          {"db", ",---"}},
         versions(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)},
        // The usable ports are searched, the other named, and the run fails.
        {"BesideAMissingPort",
         DeviceConfig(3, 5, 45, 123, 20190522),
         {},
         1,
         {{"status", "Connected!"},
          {"model", "KZT5"},
          {"ui", "005."},
          {"rd", "045."},
          {"gps", "123"},
          {"db", ",2019/05/22"}},
         versions("KZT5", 3, 5, 45, 123, "2019-05-22"),
         {},
         "/dev/flashwright-no-such-port"},
        {"OnlyAMissingPort",
         DeviceConfig(3, 5, 45, 123, 20190522),
         {},
         1,
         {{"status", "Disconnected!"},
          {"model", "___"},
          {"ui", "___."},
          {"rd", "___."},
          {"gps", "___"},
          {"db", ",---"}},
         versions(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
         {},
         "/dev/flashwright-no-such-port",
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        devsim::SimDevice device(row.config);
        for (const auto& fault : row.faults)
            device.AddFault(fault);
        ASSERT_TRUE(device.Start());
        TempFile beside({}, "placeholder"); // its fresh folder holds the link
        std::string port = device.PortPath(), shownPort = port;
        if (!row.portName.empty()) {
            port = beside.Path().substr(0, beside.Path().rfind('/') + 1) + row.portName;
            ASSERT_EQ(symlink(device.PortPath().c_str(), port.c_str()), 0);
            // Cuts the last byte, 0xFF, off and puts the three UTF-8 bytes of U+FFFD in its place.
            // This fits a portName whose last byte alone is invalid.
            shownPort = port.substr(0, port.size() - 1) + "\xEF\xBF\xBD";
        }

        std::vector<std::string> args{"read-version", "--json"};
        if (row.portGiven)
            args.insert(args.end(), {"--port", port});
        if (!row.missingPort.empty())
            args.insert(args.end(), {"--port", row.missingPort});
        // Braces around one string make a JSON array with one element; parentheses would make a
        // plain string. The stderr check reuses the same text, so both outputs must agree.
        const Json problems = row.missingPort.empty() ? Json::array() : Json{"no such port: " + row.missingPort};

        const CliRun run = RunCli(args);

        EXPECT_EQ(run.exitCode, row.exitCode);
        EXPECT_EQ(run.err, row.missingPort.empty() ? "" : "flashwright-cli: " + problems[0].get<std::string>() + "\n");
        const auto json = nlohmann::ordered_json::parse(run.out, nullptr, false);
        ASSERT_TRUE(json.is_object()) << run.out;
        // The 3 stands for port, versions and problems, which follow the texts. Fatal, because the
        // iterator below would step past the end of a shorter object.
        ASSERT_EQ(json.size(), row.fields.size() + 3) << run.out;
        auto item = json.items().begin();
        for (const auto& [key, text] : row.fields) {
            EXPECT_EQ(item.key(), key);
            EXPECT_EQ(item.value(), text) << key;
            ++item;
        }
        EXPECT_EQ(item.key(), "port");
        EXPECT_EQ(item.value(), row.fields[0].second == "Connected!" ? Json(shownPort) : Json()) << run.out;
        ++item;
        EXPECT_EQ(item.key(), "versions");
        EXPECT_EQ(item.value(), row.versions) << run.out;
        ++item;
        EXPECT_EQ(item.key(), "problems");
        EXPECT_EQ(item.value(), problems) << run.out;
    }
}

TEST_F(ReadVersionCli, SearchesTheGivenPortsInOrderAndPrintsTheTexts)
{
    devsim::SimDevice silent(NeverBeacons());
    // UI version 7 is padded to 007, while GPS version 1023 has four digits and is shown whole.
    devsim::SimDevice device(DeviceConfig(3, 7, 45, 1023, 20190522));
    ASSERT_TRUE(silent.Start());
    ASSERT_TRUE(device.Start());

    // The silent port is named first, so success means the search went on to the second. --port
    // PATH and --port=PATH are mixed to cover both spellings.
    const CliRun run = RunCli({"read-version", "--port", silent.PortPath(), "--port=" + device.PortPath()});

    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "Connected!\nModel: KZT5\nVersion(ui.rd.gps,db): 007.045.1023,2019/05/22\n");
    EXPECT_EQ(run.err, "");
}

TEST_F(ReadVersionCli, UsageErrorsExitTwoWithOneLine)
{
    // In order: no command, an unknown command, an unknown option, a missing value, an empty
    // value, a value for a flag and a stray argument.
    const std::vector<std::vector<std::string>> cases{
        {},
        {"flash"},
        {"read-version", "-x"},
        {"read-version", "--port"},
        {"read-version", "--port="},
        {"read-version", "--json=yes"},
        {"read-version", "COM3"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const CliRun run = RunCli(args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        // For empty text find gives npos and size() - 1 wraps to the same number, so the one-line
        // check below would pass without this one.
        ASSERT_FALSE(run.err.empty());
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    }
}

TEST_F(ReadVersionCli, HelpDescribesTheCommandsAndExitsZero)
{
    for (const auto& args : std::vector<std::vector<std::string>>{{"--help"}, {"read-version", "--help"}}) {
        SCOPED_TRACE(args.size());
        const CliRun run = RunCli(args);
        EXPECT_EQ(run.exitCode, 0);
        // Help that was asked for goes to stdout, unlike the usage errors, which leave stdout
        // empty.
        EXPECT_NE(run.out.find("read-version"), std::string::npos) << run.out;
        // The port option, in its short form in the summary and its long one in the command's help.
        EXPECT_TRUE(run.out.find("-p PATH") != std::string::npos || run.out.find("--port PATH") != std::string::npos)
            << run.out;
    }
}

} // namespace
