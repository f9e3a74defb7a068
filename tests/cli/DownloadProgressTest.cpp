/*
 * Tables of inputs and expected results check the download progress code from raw item counts up
 * to printed text. The tests cover the overall percent, the rate over a recent window, the fitting
 * of a status line into a column width, the number formats, and the plain lines of a whole run.
 * Most of the tables follow one pattern: a row struct, a fixture, a TEST_P body and an
 * instantiation that names each case from its row. The percent, rate and whole-run tests feed one
 * stateful object step by step, so the order of entries within a row matters. Time comes from the
 * rows, so no test sleeps or needs a device.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <sstream>

#include "cli/lib/ConsoleProgress.h"
#include "cli/lib/DownloadProgress.h"

namespace {

// The empty phase stands for a run that has not reached its first phase, or that ended without
// one.
constexpr std::optional<DownloadPhase> kNone;
// A run goes through the phases in this order. Weighted by kSizes they start at 0, 25, 37.5, 50
// and 75 percent, which is where the expected numbers below come from.
constexpr auto kUi = DownloadPhase::Ui, kRd = DownloadPhase::Rd, kGps = DownloadPhase::Gps,
               kSound = DownloadPhase::Sound, kDatabase = DownloadPhase::Database;

// 4000 bytes: each part is a clear share of the whole.
const PartSizes kSizes{1000, 500, 500, 1000, 1000};

// One state handed to the progress, with what must hold right after it. Looks of a row share one
// DownloadProgress, so an expectation also depends on the looks before it.
struct Look {
    BarState bar;
    const char* started; // null: no phase starts at this look
    // Share of the whole download from 0 to 100, not of the current phase.
    double percent;
};

struct ProgressRow {
    const char* name;
    std::vector<Look> looks;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// row type. Without it a failing case would print the row as raw bytes.
void PrintTo(const ProgressRow& row, std::ostream* os)
{
    *os << row.name;
}

class OverallPercent : public testing::TestWithParam<ProgressRow> {};

TEST_P(OverallPercent, FollowsThePhasesAndTheirItems)
{
    // Built once per row, outside the loop, because the rule that the percent never falls can only
    // be seen across several looks.
    DownloadProgress progress(kSizes);
    for (std::size_t i = 0; i < GetParam().looks.size(); ++i) {
        const Look& look = GetParam().looks[i];
        // The assertions are the same source lines for each look, so the trace tells which look of
        // the row failed.
        SCOPED_TRACE(testing::Message() << "look " << i << ": " << look.bar.itemsTaken << "/" << look.bar.itemsAll);
        // The look has to come before Fraction(), which is then read for the state just taken.
        // EXPECT_STREQ accepts two nulls as equal and fails on null against a name, so it also
        // catches a phase announced twice.
        const char* started = progress.Look(look.bar);
        EXPECT_STREQ(started, look.started);
        // Example: RD with 5 of 10 items is 25 for the finished UI part plus half of RD's 12.5, so
        // 31.25.
        EXPECT_NEAR(progress.Fraction() * 100, look.percent, 1e-9);
    }
}

// In the failed run 40 of 200 UI items would be 5 percent, but the 12.5 reached earlier stays. The
// same holds once the run has ended: 200 of 200 does not lift it to 25.
INSTANTIATE_TEST_SUITE_P(Runs, OverallPercent,
                         testing::Values(
                             // Each part weighs its bytes; a phase that starts brings every part
                             // before it to its full share, however far its items had come.
                             ProgressRow{"EveryPart",
                                         {{{kNone, false, 0, 0}, nullptr, 0},
                                          {{kUi, false, 0, 0}, "UI", 0},
                                          {{kUi, false, 100, 50}, nullptr, 12.5},
                                          {{kRd, false, 0, 0}, "RD", 25},
                                          {{kRd, false, 10, 5}, nullptr, 31.25},
                                          {{kGps, false, 0, 0}, "GPS", 37.5},
                                          {{kSound, false, 0, 0}, "Sound data", 50},
                                          {{kSound, false, 200, 100}, nullptr, 62.5},
                                          {{kDatabase, false, 0, 0}, "GPS DB", 75},
                                          {{kDatabase, false, 100, 60}, nullptr, 90},
                                          {{kDatabase, false, 100, 100}, nullptr, 100},
                                          {{kDatabase, true, 100, 100}, nullptr, 100},
                                          {{kDatabase, true, 100, 100, true}, nullptr, 100}}},
                             // Parts the device has already: their phase never starts.
                             ProgressRow{"SkippedPartsCountAsDoneWhenALaterPhaseStarts",
                                         {{{kNone, false, 0, 0}, nullptr, 0},
                                          {{kRd, false, 0, 0}, "RD", 25},
                                          {{kRd, false, 100, 50}, nullptr, 31.25},
                                          {{kDatabase, false, 0, 0}, "GPS DB", 75},
                                          {{kDatabase, false, 80, 40}, nullptr, 87.5}}},
                             // The largest count a package may give (0xFFFF packets): the bar's
                             // 16-bit range of the database phase (packets + packets / 512 + 40)
                             // wraps past 65,368 packets, the items do not.
                             ProgressRow{"LargestDatabaseRunsEvenlyToItsShare",
                                         {{{kDatabase, false, 0, 0}, "GPS DB", 75},
                                          {{kDatabase, false, 65535, 131}, nullptr, 75 + 25.0 * 131 / 65535},
                                          {{kDatabase, false, 65535, 65367}, nullptr, 75 + 25.0 * 65367 / 65535},
                                          {{kDatabase, false, 65535, 65368}, nullptr, 75 + 25.0 * 65368 / 65535},
                                          {{kDatabase, false, 65535, 65535}, nullptr, 100}}},
                             // The percent never goes back, whatever the counts do after.
                             ProgressRow{"FailedRunStaysWhereItStopped",
                                         {{{kUi, false, 0, 0}, "UI", 0},
                                          {{kUi, false, 200, 100}, nullptr, 12.5},
                                          {{kUi, false, 200, 40}, nullptr, 12.5},
                                          {{kUi, true, 200, 100}, nullptr, 12.5},
                                          {{kUi, true, 200, 0}, nullptr, 12.5},
                                          {{kUi, true, 200, 200}, nullptr, 12.5}}},
                             // A run that ends before its first phase has not begun.
                             ProgressRow{
                                 "EndWithoutAPhaseIsNoProgress",
                                 {{{kNone, true, 100, 100}, nullptr, 0}, {{kNone, true, 100, 100, true}, nullptr, 0}}}),
                         [](const testing::TestParamInfo<ProgressRow>& info) { return info.param.name; });

struct RateRow {
    const char* name;
    // The byte counts are running totals, not the amount added since the reading before.
    std::vector<std::pair<double, uint64_t>> readings; // seconds from the first, bytes written by then
    // Bytes per second, or empty where no rate may be given: no readings, too short a span, or no
    // new bytes within the window.
    std::optional<double> rate;
};

void PrintTo(const RateRow& row, std::ostream* os)
{
    *os << row.name;
}

class WindowRate : public testing::TestWithParam<RateRow> {};

// In OnlyTheLastSeconds the fast start must drop out: from 3 s to 8 s the line carries 130640 -
// 73040 = 57600 bytes, which is 11520 a second, while the whole run would average 16330.
// StalledLine has bytes in total but none lately, so it gives no rate.
TEST_P(WindowRate, IsThatOfTheLastSecondsOnceThereIsDataToRate)
{
    RateWindow window;
    const RateWindow::Clock::time_point start{};
    // The cast is needed because a duration counted in double does not convert implicitly to one
    // with integer ticks.
    for (const auto& [seconds, bytes] : GetParam().readings)
        window.Add(start +
                       std::chrono::duration_cast<RateWindow::Clock::duration>(std::chrono::duration<double>(seconds)),
                   bytes);
    const std::optional<double> rate = window.Rate();
    // Fatal on a mismatch, since the check below dereferences the expected rate as soon as the
    // measured one exists. The -1 only marks an empty rate in the failure message.
    ASSERT_EQ(rate.has_value(), GetParam().rate.has_value()) << rate.value_or(-1);
    if (rate) {
        EXPECT_NEAR(*rate, *GetParam().rate, 1);
    }
}

// 115200 baud carries 11520 bytes a second.
INSTANTIATE_TEST_SUITE_P(
    Readings, WindowRate,
    testing::Values(RateRow{"NoReadings", {}, std::nullopt}, RateRow{"NothingSent", {{0, 0}, {3, 0}}, std::nullopt},
                    // A first block counted as it starts: 18 kB/s over half a second.
                    RateRow{"TooShortToRate", {{0, 0}, {0.5, 9150}}, std::nullopt},
                    RateRow{"SteadyLine", {{0, 0}, {1, 11520}, {2, 23040}}, 11520},
                    RateRow{"OnlyTheLastSeconds", {{0, 0}, {1, 50000}, {3, 73040}, {8, 130640}}, 11520},
                    RateRow{"StalledLine", {{0, 0}, {1, 11520}, {7, 11520}}, std::nullopt}),
    [](const testing::TestParamInfo<RateRow>& info) { return info.param.name; });

struct WidthRow {
    std::size_t width;
    bool figures; // the rate and time are shown
    bool bar;
};

// Serves both as printed value and as test name. GoogleTest wants names unique within a suite and
// made of letters, digits and underscores, so two rows must not share a width.
std::string WidthRowName(const WidthRow& row)
{
    return "Columns" + std::to_string(row.width);
}

void PrintTo(const WidthRow& row, std::ostream* os)
{
    *os << WidthRowName(row);
}

class StatusLineWidth : public testing::TestWithParam<WidthRow> {};

// Width is given up in steps: first the bar shrinks, then the figures go and the bar may grow
// again, and last the bar goes too.
TEST_P(StatusLineWidth, NeverExceedsTheWidthAndShortensTheBarBeforeTheFigures)
{
    // " 30%  Sound data  11.2 kB/s, 0:09 left" (38) with a full bar is 71 characters.
    const std::string line = StatusLine(30, "Sound data", "", "11.2 kB/s, 0:09 left", GetParam().width);
    SCOPED_TRACE(line);
    EXPECT_LE(line.size(), GetParam().width);
    EXPECT_EQ(line.find("11.2 kB/s, 0:09 left") != std::string::npos, GetParam().figures);
    // Searching backwards from position 0 can only match at the start, so this asks whether the
    // line begins with the bar.
    EXPECT_EQ(line.rfind("[", 0) == 0, GetParam().bar);
    if (GetParam().bar) {
        // Where a bar is drawn, the percent and the name must follow it uncut.
        EXPECT_NE(line.find("]  30%  Sound data"), std::string::npos);
    }
}

// The edges follow from a shortest bar of 10 cells, plus two brackets and a space. With figures
// that is 38 + 13 = 51 columns, so 50 drops them. Without figures the text is 16 long, so 16 + 13
// = 29 still has a bar and 28 has none. Width 0 allows only an empty line.
INSTANTIATE_TEST_SUITE_P(Widths, StatusLineWidth,
                         testing::Values(WidthRow{200, true, true}, WidthRow{79, true, true}, WidthRow{71, true, true},
                                         WidthRow{60, true, true}, WidthRow{51, true, true}, WidthRow{50, false, true},
                                         WidthRow{39, false, true}, WidthRow{29, false, true},
                                         WidthRow{28, false, false}, WidthRow{10, false, false},
                                         WidthRow{0, false, false}),
                         [](const testing::TestParamInfo<WidthRow>& info) { return WidthRowName(info.param); });

TEST(StatusLine, KeepsTheStateWhenTheFiguresDoNotFit)
{
    // The text with figures is 36 long and would need 49 columns. Without them it is 17, which
    // leaves 39 - 17 - 3 = 19 cells; 20 percent of those is 3.8, drawn as 3.
    EXPECT_EQ(StatusLine(20, "UI", "stopped", "10.7 kB/s in 0:04", 39), "[###----------------]  20%  UI  stopped");
    // All the text fits here and the bar stops at its full 30 cells, so the line is 69 long and is
    // not padded to 79.
    EXPECT_EQ(StatusLine(20, "UI", "stopped", "10.7 kB/s in 0:04", 79),
              "[######------------------------]  20%  UI  stopped, 10.7 kB/s in 0:04");
}

// Rate units are steps of 1000, not 1024: 11234 / 1024 would print as 11.0. Minutes get two digits
// only once there are hours, and a negative duration prints as dashes.
TEST(ProgressFormat, RatesAndDurations)
{
    EXPECT_EQ(FormatRate(512), "512 B/s");
    EXPECT_EQ(FormatRate(11234), "11.2 kB/s");
    EXPECT_EQ(FormatRate(2.5e6), "2.5 MB/s");
    EXPECT_EQ(FormatDuration(7.4), "0:07");
    EXPECT_EQ(FormatDuration(65), "1:05");
    EXPECT_EQ(FormatDuration(3600 + 5 * 60 + 9), "1:05:09");
    EXPECT_EQ(FormatDuration(-1), "--:--");
}

// The plain lines of a whole run, fed as the download's events leave its
// state.
struct RunStep {
    BarState bar;
    const char* message; // a message box shown at this step, or null
    // Rows that leave this out keep the clock at zero for the whole run. They then get no lines
    // between the start and end of a phase, as with the half-done database step of Completed.
    double seconds = 0;  // the clock at this step
};

struct LinesRow {
    const char* name;
    std::vector<RunStep> steps;
    std::vector<std::string> lines; // each line starts so, and there are no others
    // Off by default, so that a row need not spell out what follows the phase and its state on a
    // line.
    bool whole = false;             // each line is exactly so
};

void PrintTo(const LinesRow& row, std::ostream* os)
{
    *os << row.name;
}

class PlainProgressLines : public testing::TestWithParam<LinesRow> {};

TEST_P(PlainProgressLines, StartAndEndEachPhaseAndStopAtTheResult)
{
    // Kept across the steps: the bar is replaced each time while messages pile up, as a later step
    // still holds the earlier ones.
    DownloadState state;
    state.sizes = kSizes;
    std::ostringstream out;
    // The progress reads this through the lambda's reference, so it is declared first and outlives
    // it, and it must be set before each Observe().
    ConsoleProgress::Clock::time_point now{};
    ConsoleProgress progress(std::make_unique<StreamProgressSink>(out), false, true, [&] { return now; });
    for (const RunStep& step : GetParam().steps) {
        now = ConsoleProgress::Clock::time_point{} +
              std::chrono::duration_cast<ConsoleProgress::Clock::duration>(std::chrono::duration<double>(step.seconds));
        state.bar = step.bar;
        if (step.message)
            state.plainMessages.push_back(step.message);
        progress.Observe(state);
    }
    // Finish() gets the same messages that Observe() has already seen, and the expected lines hold
    // each of them just once.
    progress.Finish(state.plainMessages);

    std::vector<std::string> lines;
    std::istringstream text(out.str());
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    // Fatal, because the loop indexes both lists by the same number. It is also what catches an
    // extra or repeated line, which the prefix checks alone would miss.
    ASSERT_EQ(lines.size(), GetParam().lines.size()) << out.str();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (GetParam().whole)
            EXPECT_EQ(lines[i], GetParam().lines[i]);
        else
            EXPECT_EQ(lines[i].rfind(GetParam().lines[i], 0), 0u) << lines[i] << " is not " << GetParam().lines[i];
    }
}

// A phase is reported done when the next one starts, not when its items are complete. So RD, whose
// own share ends at 37.5, is done at 75% in Completed, where GPS and sound are skipped. A
// completed run ends at 100% even if RD was its last phase. The ended flag alone prints nothing,
// since the Completed row passes through it before completion is known. Fractions show as the
// lower whole number here: 12.5 becomes 12%.
INSTANTIATE_TEST_SUITE_P(
    Runs, PlainProgressLines,
    testing::Values(LinesRow{"Completed",
                             {{{kNone, false, 0, 0}, nullptr},
                              {{kUi, false, 200, 10}, nullptr},
                              {{kUi, false, 200, 200}, nullptr},
                              {{kRd, false, 0, 0}, nullptr},
                              {{kRd, false, 200, 200}, nullptr},
                              {{kDatabase, false, 0, 0}, nullptr}, // GPS and sound skipped
                              {{kDatabase, false, 40, 20}, nullptr},
                              {{kDatabase, false, 40, 40}, nullptr},
                              {{kDatabase, true, 40, 40}, nullptr},
                              {{kDatabase, true, 40, 40, true}, nullptr},
                              {{kDatabase, true, 40, 40, true}, "Download completed!"},
                              {{kDatabase, true, 40, 40, true}, nullptr}}, // the version read after the run
                             {"1% UI started", "25% UI done", "25% RD started", "75% RD done", "75% GPS DB started",
                              "100% GPS DB done", "Download completed!"}},
                    LinesRow{"Failed",
                             {{{kUi, false, 200, 10}, nullptr},
                              {{kUi, false, 200, 100}, nullptr},
                              {{kUi, true, 200, 100}, nullptr},
                              {{kUi, true, 200, 100}, "DOWNLOAD FAILED!!!"}},
                             {"1% UI started", "12% UI stopped", "DOWNLOAD FAILED!!!"}},
                    // The port gone after the UI phase: the wait is said once, then the
                    // device came back.
                    LinesRow{"WaitForTheDevice",
                             {{{kUi, false, 200, 10}, nullptr},
                              {{kUi, false, 200, 200}, nullptr},
                              {{kUi, false, 200, 200, false, 1, std::chrono::seconds(10)}, nullptr},
                              {{kUi, false, 200, 200, false, 1, std::chrono::seconds(10)}, nullptr},
                              {{kRd, false, 0, 0, false, 1, std::chrono::seconds(10)}, nullptr},
                              {{kRd, true, 200, 200, false, 1, std::chrono::seconds(10)}, nullptr},
                              {{kRd, true, 200, 200, true, 1, std::chrono::seconds(10)}, "Download completed!"}},
                             {"1% UI started", "25% UI waiting up to 10 s for the device to come back", "25% UI done",
                              "25% RD started", "100% RD done", "Download completed!"}},
                    LinesRow{"NoPhaseNoProgress", {{{kNone, true, 100, 0}, "Device not found"}}, {"Device not found"}},
                    // Nothing written: the line carries no rate.
                    LinesRow{"NothingSentHasNoRate",
                             {{{kNone, false, 0, 0}, nullptr, 0},
                              {{kUi, false, 100, 8}, nullptr, 0.1},
                              {{kUi, false, 100, 16}, nullptr, 1.5},
                              {{kUi, false, 100, 24}, nullptr, 3},
                              {{kUi, true, 100, 24}, nullptr, 9},
                              {{kUi, true, 100, 24}, "Device not found", 9}},
                             {"2% UI started", "4% UI", "6% UI", "6% UI stopped in 0:09", "Device not found"},
                             true}),
    [](const testing::TestParamInfo<LinesRow>& info) { return info.param.name; });

} // namespace
