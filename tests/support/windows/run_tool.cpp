// Running the tool on Windows: CreateProcess with both output pipes read by two threads.
#include <windows.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "support/run_tool.hpp"

namespace is6cab::testing {
namespace {

// The tool lies next to the tests: the build puts both in one directory.
std::string tool_path() {
    char own[MAX_PATH * 4];
    const DWORD size = GetModuleFileNameA(nullptr, own, sizeof own);
    std::string path(own, size);
    const auto cut = path.find_last_of("\\/");
    return (cut == std::string::npos ? std::string() : path.substr(0, cut + 1)) + IS6CAB_BINARY;
}

// A word as the C runtime splits the command line back into argv.
std::string quoted(const std::string& word) {
    if (!word.empty() && word.find_first_of(" \t\"") == std::string::npos) return word;
    std::string text = "\"";
    std::size_t backslashes = 0;
    for (char c : word) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"')
            text.append(backslashes * 2 + 1, '\\');
        else
            text.append(backslashes, '\\');
        backslashes = 0;
        text += c;
    }
    text.append(backslashes * 2, '\\');
    return text + "\"";
}

void read_all(HANDLE pipe, std::string& sink) {
    char buffer[65536];
    DWORD n = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) sink.append(buffer, n);
}

// The tool writes its console text in text mode: every "\n" goes out as "\r\n". The tests
// compare the text as written on POSIX, so the CR of each such pair is taken out here; a
// "\n" without its CR is left alone and shows in the comparison that it was written in
// binary mode.
std::string without_text_mode(const std::string& raw) {
    std::string text;
    text.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
        if (raw[i] == '\n' && (i == 0 || raw[i - 1] != '\r')) text += "<LF without CR>";
        text += raw[i];
    }
    return text;
}

}  // namespace

ToolResult run_tool(const std::vector<std::string>& words, const std::filesystem::path& directory) {
    return run_program(tool_path(), words, directory);
}

ToolResult run_tool_one_stream(const std::vector<std::string>& words,
                               const std::filesystem::path& directory) {
    return run_program(tool_path(), words, directory, true);
}

ToolResult run_program(const std::string& program, const std::vector<std::string>& words,
                       const std::filesystem::path& directory, bool one_stream) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out_read, out_write, err_read, err_write;
    if (!CreatePipe(&out_read, &out_write, &inherit, 0) ||
        !CreatePipe(&err_read, &err_write, &inherit, 0))
        throw std::runtime_error("CreatePipe failed");
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
    HANDLE null_in = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);
    // Only the three handles go to the tool: a file that another thread of the tests holds
    // open at this moment must not stay open in the tool's process.
    HANDLE inherited[3] = {null_in, out_write, err_write};
    SIZE_T list_size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
    std::vector<unsigned char> list_bytes(list_size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_bytes.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &list_size) ||
        !UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                   sizeof inherited, nullptr, nullptr))
        throw std::runtime_error("cannot list the handles for the tool");
    STARTUPINFOEXA startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = null_in;
    startup.StartupInfo.hStdOutput = out_write;
    startup.StartupInfo.hStdError = one_stream ? out_write : err_write;
    startup.lpAttributeList = attributes;
    std::string line = quoted(program);
    for (const auto& word : words) line += " " + quoted(word);
    PROCESS_INFORMATION process{};
    const std::string cwd = directory.string();
    // Wine now and then refuses the list while other threads start processes too
    // (ERROR_INTERNAL_ERROR): it is asked again a few times.
    bool started = false;
    for (int attempt = 0; attempt < 20 && !started; ++attempt) {
        if (attempt > 0) Sleep(10);
        started = CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                 EXTENDED_STARTUPINFO_PRESENT, nullptr, cwd.c_str(),
                                 &startup.StartupInfo, &process);
    }
    DeleteProcThreadAttributeList(attributes);
    if (!started)
        throw std::runtime_error("CreateProcess failed for " + program + ": error " +
                                 std::to_string(GetLastError()));
    CloseHandle(out_write);
    CloseHandle(err_write);
    CloseHandle(null_in);
    ToolResult result;
    std::string raw_out, raw_err;
    std::thread err_reader([&] { read_all(err_read, raw_err); });
    read_all(out_read, raw_out);
    err_reader.join();
    CloseHandle(out_read);
    CloseHandle(err_read);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    result.out = without_text_mode(raw_out);
    result.err = without_text_mode(raw_err);
    result.exit_code = static_cast<int>(code);
    return result;
}

ToolResult run_built_program(const std::filesystem::path& program,
                             const std::vector<std::string>& words,
                             const std::filesystem::path& directory) {
    return run_program(program.string(), words, directory);
}

}  // namespace is6cab::testing
