#include "CommandSupport.h"

#include <fstream>

static std::string ReadAll(HANDLE hRead)
{
    std::string text;
    char buffer[4096];
    DWORD cbRead = 0;
    while (ReadFile(hRead, buffer, sizeof(buffer), &cbRead, NULL) && cbRead > 0)
        text.append(buffer, cbRead);
    return text;
}

// Runs a command with its standard output and error going into pipes and
// INPUT on its standard input (ended after it), as a script would run it.
CommandRun RunCommand(const std::function<int()>& command, const std::string& input)
{
    HANDLE hInRead, hInWrite;
    if (!CreatePipe(&hInRead, &hInWrite, NULL, 1 << 20)) {
        ADD_FAILURE() << "cannot make a pipe: " << GetLastError();
        return CommandRun();
    }
    DWORD cbWritten = 0;
    if (!input.empty())
        WriteFile(hInWrite, input.data(), static_cast<DWORD>(input.size()), &cbWritten, NULL);
    CloseHandle(hInWrite);
    CommandRun run = RunCommandOn(hInRead, command);
    CloseHandle(hInRead);
    return run;
}

CommandRun RunCommandOn(HANDLE hIn, const std::function<int()>& command)
{
    CommandRun run;
    HANDLE hOutRead, hOutWrite, hErrRead, hErrWrite;
    const DWORD cbPipe = 1 << 20;   // room for all it says: nobody reads while it runs
    if (!CreatePipe(&hOutRead, &hOutWrite, NULL, cbPipe) || !CreatePipe(&hErrRead, &hErrWrite, NULL, cbPipe)) {
        ADD_FAILURE() << "cannot make pipes: " << GetLastError();
        return run;
    }
    HANDLE hOldIn = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE hOldOut = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE hOldErr = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_INPUT_HANDLE, hIn);
    SetStdHandle(STD_OUTPUT_HANDLE, hOutWrite);
    SetStdHandle(STD_ERROR_HANDLE, hErrWrite);
    run.exitCode = command();
    SetStdHandle(STD_INPUT_HANDLE, hOldIn);
    SetStdHandle(STD_OUTPUT_HANDLE, hOldOut);
    SetStdHandle(STD_ERROR_HANDLE, hOldErr);

    CloseHandle(hOutWrite);
    CloseHandle(hErrWrite);
    run.out = ReadAll(hOutRead);
    run.err = ReadAll(hErrRead);
    CloseHandle(hOutRead);
    CloseHandle(hErrRead);
    // The password of every case starts so; no output may hold it.
    EXPECT_FALSE(Contains(run.out + run.err, "Pa55")) << run.out << run.err;
    return run;
}

static int RunSetWith(std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(&arg[0]);
    return RunSet(static_cast<int>(argv.size()), argv.data());
}

CommandRun Set(std::vector<std::string> args, const std::string& input)
{
    return RunCommand([&args] { return RunSetWith(args); }, input);
}

CommandRun SetOn(HANDLE hIn, std::vector<std::string> args)
{
    return RunCommandOn(hIn, [&args] { return RunSetWith(args); });
}

CommandRun Check() { return RunCommand([] { return RunCheck(FALSE); }); }
CommandRun CheckJson() { return RunCommand([] { return RunCheck(TRUE); }); }
CommandRun Apply() { return RunCommand(RunApply); }

CommandRun RunWide(std::vector<std::wstring> args, const std::string& input)
{
    return RunCommand([&args] {
        std::vector<LPWSTR> argv;
        for (std::wstring& arg : args)
            argv.push_back(&arg[0]);
        return RunKestroveCfg(static_cast<int>(argv.size()), argv.data());
    }, input);
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "every line ends with CR LF: " << text;
    return lines;
}

// The line of check's output about NAME that starts so, or "".
std::string LineStarting(const std::string& out, const std::string& start)
{
    for (const std::string& line : Lines(out)) {
        if (line.compare(0, start.size(), start) == 0)
            return line;
    }
    return "";
}

std::string JsonString(const std::string& text)
{
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        if (static_cast<unsigned char>(c) < 0x20) {
            char sz[8];
            sprintf(sz, "\\u%04x", static_cast<unsigned char>(c));
            quoted += sz;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

void WriteCheckSample(const std::string& name, const std::string& label, const char* id, const char* severity,
                      const std::string& password, const CommandRun& text, const CommandRun& json)
{
    char szFolder[MAX_PATH] = "";
    if (GetEnvironmentVariableA("KESTROVE_CHECK_SAMPLES", szFolder, MAX_PATH) == 0)
        return;
    std::ofstream file(std::string(szFolder) + "\\" + name + ".json", std::ios::binary);
    file << "{\"label\":" << JsonString(label) << ",\"exitCode\":" << json.exitCode
         << ",\"textExitCode\":" << text.exitCode << ",\"id\":" << (id != NULL ? JsonString(id) : "null")
         << ",\"severity\":" << (severity != NULL ? JsonString(severity) : "null")
         << ",\"text\":" << JsonString(text.out) << ",\"textError\":" << JsonString(text.err)
         << ",\"password\":" << JsonString(password) << ",\"jsonErrorStream\":" << JsonString(json.err)
         << ",\"json\":" << JsonString(json.out) << "}\n";
}
