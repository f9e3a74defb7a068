/*
 * Runs a program in a child process with its output caught in files in a new temporary folder.
 * StartProgram makes the folder and the child; FinishProgram waits, reads the files and deletes
 * the folder, so it is called once for each start. RunProgram is the two in a row.
 */
#include "support/ProgramRun.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// The pointers lead into the given strings, which must stay alive and unchanged until execve has
// used them.
std::vector<char*> NullTerminated(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (auto& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

std::vector<std::string> CurrentEnvironment()
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        environment.emplace_back(*entry);
    return environment;
}

StartedProgram StartProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::vector<std::string>& environment, const std::string& dir)
{
    StartedProgram started;
    char temp[] = "/tmp/fwrun-XXXXXX";
    if (!mkdtemp(temp))
        return started;
    started.outputDir = temp;
    const std::filesystem::path outPath = started.outputDir / "out", errPath = started.outputDir / "err";
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<std::string> envStrings = environment;
    // Built before the fork, so the child need not allocate memory between fork and execve.
    std::vector<char*> argv = NullTerminated(argStrings), envp = NullTerminated(envStrings);

    started.pid = fork();
    if (started.pid == 0) {
        const rlimit noCoreFile{0, 0}; // a program that aborts leaves no core file behind
        setrlimit(RLIMIT_CORE, &noCoreFile);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0 || chdir(dir.c_str()) != 0)
            _exit(127);
        // execve searches no PATH, so program must be a path, and it returns just on failure. The
        // child then leaves with 127, as a shell does for a command not found.
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    return started;
}

ProgramRun FinishProgram(const StartedProgram& started)
{
    int status = 0;
    ProgramRun run;
    // A program ended by SIGKILL (9) gives 137. One that could not be forked keeps -1.
    if (started.pid > 0 && waitpid(started.pid, &status, 0) == started.pid)
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // No folder means that mkdtemp failed and nothing was started.
    if (started.outputDir.empty())
        return run;
    run.out = ReadWholeFile(started.outputDir / "out").value_or("");
    run.err = ReadWholeFile(started.outputDir / "err").value_or("");
    std::error_code error;
    std::filesystem::remove_all(started.outputDir, error);
    return run;
}

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& environment, const std::string& dir)
{
    return FinishProgram(StartProgram(program, args, environment, dir));
}
