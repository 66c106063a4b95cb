/*
 * Runs a program as a child process in a given directory and gathers its output, exit code and
 * peak memory into a ToolResult. The public functions differ in the program they start, in whether
 * both output streams share one channel and in which streams are terminals; all of them end in
 * run_with(). It opens the channels, forks, reads until both channels have ended and then collects
 * the child, so a call blocks for the whole run. A failed setup throws, while a failure in the
 * child before the program starts shows as exit code 126 or 127.
 */
#include "support/run_tool.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace is6cab::testing {
namespace {

// The two ends of where an output stream goes: a pipe, or a pseudo-terminal whose slave the
// tool writes and whose master the test reads.
struct Channel {
    int read_end = -1;
    int write_end = -1;
};

Channel open_channel(bool terminal) {
    Channel channel;
    if (!terminal) {
        int ends[2];
        // Close-on-exec leaves the program only the copies made by dup2. A spare write end held
        // open there could put off the end of the output.
        if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        return {ends[0], ends[1]};
    }
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
    channel.read_end = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (channel.read_end < 0 || ::grantpt(channel.read_end) != 0 ||
        ::unlockpt(channel.read_end) != 0)
        throw std::runtime_error("no pseudo-terminal");
    const char* name = ::ptsname(channel.read_end);
    if (name == nullptr) throw std::runtime_error("no pseudo-terminal name");
    // Opened before the fork, so that the raw settings are in force when the program writes its
    // first byte.
    channel.write_end = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (channel.write_end < 0) throw std::runtime_error("cannot open the pseudo-terminal");
    // Raw: no line end becomes "\r\n", no byte is taken as a signal or an erase.
    termios settings{};
    if (::tcgetattr(channel.write_end, &settings) != 0) throw std::runtime_error("tcgetattr");
    ::cfmakeraw(&settings);
    if (::tcsetattr(channel.write_end, TCSANOW, &settings) != 0)
        throw std::runtime_error("tcsetattr");
    return channel;
}

ToolResult run_with(const std::string& program, const std::vector<std::string>& words,
                    const std::filesystem::path& directory, bool one_stream, OnTerminal terminal) {
    // Everything the child needs is made before the fork: between the fork and the exec it
    // only moves descriptors, so that it takes no lock that another thread of a test held at
    // the fork (an emulator running the tests has locks of its own there too).
    std::vector<char*> argv;
    // The pointers lead into `program` and `words`, which outlive the call; execv takes them as
    // non-const but does not write to them.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    const std::string where = directory.string();
    const Channel out_channel = open_channel(terminal.out);
    const Channel err_channel = open_channel(terminal.err);
    const int null_in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_in < 0) throw std::runtime_error("cannot open /dev/null");
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(null_in, 0);
        ::dup2(out_channel.write_end, 1);
        ::dup2(one_stream ? out_channel.write_end : err_channel.write_end, 2);
        // The directory changes before the exec, so a relative program path is looked up from
        // there, and execv does not search PATH. _exit leaves out the exit handlers and buffered
        // output copied from the test process.
        if (::chdir(where.c_str()) != 0) ::_exit(126);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(null_in);
    ::close(out_channel.write_end);
    ::close(err_channel.write_end);
    ToolResult result;
    // Both streams are watched at once: reading one to its end first could hang for good when the
    // program fills the other pipe. With one_stream the second channel loses its last writer at
    // the exec, and result.err stays empty.
    pollfd fds[2] = {{out_channel.read_end, POLLIN, 0}, {err_channel.read_end, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    while (open_count > 0) {
        // A signal can interrupt poll; nothing is lost by asking again.
        if (::poll(fds, 2, -1) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            // A hang-up also leads to a read, since output may still be waiting and the end only
            // shows when read gives no more.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[65536];
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                // The end of a pipe, or (EIO) a pseudo-terminal that no process holds open.
                ::close(fds[i].fd);
                // poll passes over negative descriptors, so the other stream can go on alone.
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    // An end by signal is told as shells tell it: SIGKILL, 9, gives 137.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.peak_memory_kib = usage.ru_maxrss;
    return result;
}

}  // namespace

ToolResult run_tool(const std::vector<std::string>& words, const std::filesystem::path& directory) {
    return run_program(IS6CAB_BINARY, words, directory);
}

ToolResult run_tool_one_stream(const std::vector<std::string>& words,
                               const std::filesystem::path& directory) {
    return run_program(IS6CAB_BINARY, words, directory, true);
}

ToolResult run_built_program(const std::filesystem::path& program,
                             const std::vector<std::string>& words,
                             const std::filesystem::path& directory) {
#ifdef IS6CAB_LAUNCHER
    // The launcher's text is split at whitespace, without any quoting. Its first word becomes the
    // program, and the rest go before the built program and its words: "emu -x" with program p and
    // word a runs emu with -x, p, a.
    std::vector<std::string> launcher;
    std::istringstream launcher_words(IS6CAB_LAUNCHER);
    for (std::string word; launcher_words >> word;) launcher.push_back(word);
    std::vector<std::string> all(launcher.begin() + 1, launcher.end());
    all.push_back(program.string());
    all.insert(all.end(), words.begin(), words.end());
    return run_program(launcher.front(), all, directory);
#else
    return run_program(program.string(), words, directory);
#endif
}

ToolResult run_program(const std::string& program, const std::vector<std::string>& words,
                       const std::filesystem::path& directory, bool one_stream) {
    return run_with(program, words, directory, one_stream, {});
}

ToolResult run_program_on_terminal(const std::string& program,
                                   const std::vector<std::string>& words,
                                   const std::filesystem::path& directory, OnTerminal terminal) {
    return run_with(program, words, directory, false, terminal);
}

ToolResult run_tool_on_terminal(const std::vector<std::string>& words,
                                const std::filesystem::path& directory, OnTerminal terminal) {
    // Started directly, without the launcher that run_built_program() may put in front.
    return run_with(IS6CAB_BINARY, words, directory, false, terminal);
}

}  // namespace is6cab::testing
