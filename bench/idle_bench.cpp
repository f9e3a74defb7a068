// idle_bench: the CPU the window takes while nobody uses it. The real Qt
// window (on Qt's offscreen platform) runs the dialog for a while in each of
// three states, and the benchmark prints the process's CPU time as a share of
// the wall time:
//   - auto connect on, no device: the watcher searches a serial line on which
//     nothing answers;
//   - auto connect on, a device connected: the watcher finds the simulated
//     device at each pass;
//   - auto connect off, a device connected: nothing runs after start-up.
// The simulated device, paced at 115200 baud, runs as a flashwright-devsim
// process so that its CPU time is not the window's. The measurement starts
// once start-up has settled.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "BenchSupport.h"
#include "ui/TesselDlg.h"
#include "ui/qt/QtWindow.h"

namespace {

constexpr const char* kUsage =
    "usage: idle_bench [--seconds S]\n"
    "Runs the window offscreen, untouched, for S seconds (default 60) in each of three states\n"
    "and prints its CPU time as a share of the wall time.\n";

constexpr double kCpuPercentGoal = 1.0;
constexpr int kSettleMs = 2000; // start-up and the watcher's first pass

// A pseudo-terminal on which nothing ever answers. What the host writes to it
// is read and dropped by a `cat` process, so that the line never fills up;
// the line's own end is held open so that `cat` never sees it hang up.
class SilentLine {
public:
    SilentLine()
    {
        const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0)
            return;
        if (grantpt(master) == 0 && unlockpt(master) == 0) {
            m_line = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (m_line >= 0 && StartDrain(master))
                m_port = ptsname(master);
        }
        close(master);
    }
    ~SilentLine()
    {
        if (m_line >= 0)
            close(m_line);
        if (m_drain > 0) {
            kill(m_drain, SIGTERM);
            waitpid(m_drain, nullptr, 0);
        }
    }
    SilentLine(const SilentLine&) = delete;
    SilentLine& operator=(const SilentLine&) = delete;
    const std::string& PortPath() const { return m_port; }

private:
    bool StartDrain(int master)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, master, STDIN_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        char cat[] = "cat";
        char* argv[] = {cat, nullptr};
        if (posix_spawnp(&m_drain, "cat", &actions, nullptr, argv, environ) != 0)
            m_drain = -1;
        posix_spawn_file_actions_destroy(&actions);
        return m_drain > 0;
    }

    int m_line = -1;
    pid_t m_drain = -1;
    std::string m_port;
};

struct Measured {
    double wall = 0;
    double cpu = 0;
    std::string status; // the status line at the end
};

// The window and its dialog in a fresh folder whose settings file sets the
// auto connect box and names `port` as the only port to search.
Measured RunWindow(bool autoConnect, const std::string& port, int seconds)
{
    const bench::TempFolder folder("fw-idle-bench");
    std::ofstream(folder.Path() / "Marvex KZT3_5 Flashwright V1.01.ini")
        << "[Auto Connect Check Box]\nAuto Connect State=" << (autoConnect ? "Check On" : "Check Off")
        << "\n[Serial Ports]\nExtra Ports=" << port << "\n";

    Measured measured;
    CQtWindow window;
    CTesselDlg dlg(window);
    dlg.SetSystemPorts([] { return std::vector<std::string>(); });
    dlg.SetExitProcess([](int) {});

    QTimer::singleShot(kSettleMs, &window, [&] {
        const double cpuStart = bench::CpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, &window, [&, cpuStart, start] {
            measured.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            measured.cpu = bench::CpuSeconds() - cpuStart;
            measured.status = window.GetDlgItemText(IDC_STATUS);
            window.reject(); // ends the modal run
        });
    });
    window.DoModal([&dlg] { return dlg.OnInitDialog(); });
    return measured;
}

void Print(const char* state, const Measured& measured)
{
    const double percent = 100.0 * measured.cpu / measured.wall;
    std::printf("%-38s %8.3f  %8.3f  %8.3f  %-5s %s\n", state, measured.wall, measured.cpu, percent,
                percent < kCpuPercentGoal ? "ok" : "OVER", measured.status.c_str());
    std::fflush(stdout);
}

bool Parse(int argc, char** argv, int* seconds)
{
    if (argc == 1)
        return true;
    if (argc != 3 || std::string(argv[1]) != "--seconds")
        return false;
    char* end = nullptr;
    const long parsed = std::strtol(argv[2], &end, 10);
    if (*end != '\0' || parsed < 1 || parsed > 3600)
        return false;
    *seconds = static_cast<int>(parsed);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    int seconds = 60;
    if (!Parse(argc, argv, &seconds)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const bench::DeviceProcess device({"--paced", "--turnaround", std::to_string(bench::kTurnaroundMs)});
    const SilentLine silent;
    if (device.PortPath().empty() || silent.PortPath().empty()) {
        std::fprintf(stderr, "idle_bench: cannot start the simulated device or the silent line\n");
        return 1;
    }

    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);

    std::printf("the window offscreen, untouched, %d s per state; goal: CPU < %.0f %% of wall\n\n", seconds,
                kCpuPercentGoal);
    std::printf("%-38s %8s  %8s  %8s  %-5s %s\n", "state", "wall (s)", "CPU (s)", "CPU (%)", "", "status at end");
    Print("auto connect on, no device", RunWindow(true, silent.PortPath(), seconds));
    Print("auto connect on, device connected", RunWindow(true, device.PortPath(), seconds));
    Print("auto connect off, device connected", RunWindow(false, device.PortPath(), seconds));
    return 0;
}
