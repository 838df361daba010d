#include "ProcessSupport.h"

#include <sddl.h>

#include <set>

// ---- the real registry ----

bool KeyExists(const char* path)
{
    HKEY hKey = NULL;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return false;
    RegCloseKey(hKey);
    return true;
}

Values ReadValues(const char* path)
{
    Values values;
    HKEY hKey = NULL;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return values;
    for (DWORD i = 0;; i++) {
        char szName[256];
        DWORD cchName = sizeof(szName);
        BYTE data[4096];
        DWORD cbData = sizeof(data);
        DWORD type = 0;
        if (RegEnumValueA(hKey, i, szName, &cchName, NULL, &type, data, &cbData) != ERROR_SUCCESS)
            break;
        values[szName] = { true, type, std::string(reinterpret_cast<char*>(data), cbData) };
    }
    RegCloseKey(hKey);
    return values;
}

void WriteValue(const char* path, const char* name, const RegValue& value)
{
    HKEY hKey = NULL;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, NULL, 0, KEY_WRITE, NULL, &hKey, NULL))
        << path;
    EXPECT_EQ(ERROR_SUCCESS, RegSetValueExA(hKey, name, 0, value.type, reinterpret_cast<const BYTE*>(value.data.data()),
                                            static_cast<DWORD>(value.data.size())))
        << name;
    RegCloseKey(hKey);
}

void WriteValues(const char* path, const Values& values)
{
    for (const auto& value : values)
        WriteValue(path, value.first.c_str(), value.second);
}

Values WithoutProgramValues(Values values)
{
    for (const char* name : PROGRAM_LOGON_VALUES)
        values.erase(name);
    return values;
}

void SetDacl(const char* path, const char* sddl)
{
    HKEY hKey = NULL;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, WRITE_DAC, &hKey)) << path;
    PSECURITY_DESCRIPTOR pSD = NULL;
    EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &pSD, NULL));
    EXPECT_EQ(ERROR_SUCCESS,
              RegSetKeySecurity(hKey, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, pSD));
    LocalFree(pSD);
    RegCloseKey(hKey);
}

void CleanRegistry()
{
    // A test may have left the settings key closed to everyone; its owner
    // may always open it up again.
    HKEY hKey = NULL;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SETTINGS_KEY, 0, WRITE_DAC, &hKey) == ERROR_SUCCESS) {
        RegCloseKey(hKey);
        SetDacl(SETTINGS_KEY, "D:(A;CI;KA;;;WD)");
    }
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, SETTINGS_PARENT_KEY);
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, LOGON_KEY, 0, KEY_SET_VALUE, &hKey) == ERROR_SUCCESS) {
        for (const char* name : PROGRAM_LOGON_VALUES)
            RegDeleteValueA(hKey, name);
        RegCloseKey(hKey);
    }
}

// ---- the child process and its windows ----

std::string RemoteText(HWND hWnd)
{
    char szText[1024] = "";
    DWORD_PTR result = 0;
    if (hWnd == NULL
        || !SendMessageTimeoutA(hWnd, WM_GETTEXT, sizeof(szText), reinterpret_cast<LPARAM>(szText),
                                SMTO_ABORTIFHUNG, REMOTE_TIMEOUT_MS, &result))
        return std::string();
    return szText;
}

void RemoteSetText(HWND hDlg, int nID, const std::string& text)
{
    DWORD_PTR result = 0;
    HWND hItem = GetDlgItem(hDlg, nID);
    ASSERT_NE(static_cast<HWND>(NULL), hItem) << "item " << nID;
    ASSERT_TRUE(SendMessageTimeoutA(hItem, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG,
                                    REMOTE_TIMEOUT_MS, &result));
}

namespace {

struct WindowSearch
{
    DWORD pid;
    std::vector<HWND> dialogs;
};

BOOL CALLBACK CollectDialogs(HWND hWnd, LPARAM lParam)
{
    WindowSearch* search = reinterpret_cast<WindowSearch*>(lParam);
    DWORD pid = 0;
    GetWindowThreadProcessId(hWnd, &pid);
    char szClass[16] = "";
    GetClassNameA(hWnd, szClass, sizeof(szClass));
    // Only shown windows: a dialog is shown once WM_INITDIALOG has filled it.
    if (pid == search->pid && lstrcmpA(szClass, "#32770") == 0 && IsWindowVisible(hWnd))
        search->dialogs.push_back(hWnd);
    return TRUE;
}

}  // namespace

std::vector<ChildRun> RunTogether(const std::vector<std::string>& commandLines, const ChildDriver& driveSetup)
{
    std::vector<ChildRun> runs(commandLines.size());
    std::vector<PROCESS_INFORMATION> children(commandLines.size());
    std::string exe = KestrovePath();
    for (size_t n = 0; n < commandLines.size(); n++) {
        std::vector<char> cmd(commandLines[n].begin(), commandLines[n].end());
        cmd.push_back('\0');
        STARTUPINFOA si = {};
        si.cb = sizeof(si);
        if (!CreateProcessA(exe.c_str(), cmd.data(), NULL, NULL, FALSE, 0, NULL, NULL, &si, &children[n])) {
            ADD_FAILURE() << "cannot start " << exe << ": error " << GetLastError();
            runs[n].ended = true;
        }
    }

    std::set<HWND> handled;
    DWORD start = GetTickCount();
    for (;;) {
        bool allEnded = true;
        for (size_t n = 0; n < children.size(); n++) {
            ChildRun& run = runs[n];
            if (run.ended)
                continue;
            WindowSearch search = { children[n].dwProcessId, {} };
            EnumWindows(CollectDialogs, reinterpret_cast<LPARAM>(&search));
            for (HWND hWnd : search.dialogs) {
                if (GetDlgItem(hWnd, IDC_STATUS) != NULL) {
                    std::string status = RemoteText(GetDlgItem(hWnd, IDC_STATUS));
                    if (!status.empty() && (run.statusTexts.empty() || run.statusTexts.back() != status))
                        run.statusTexts.push_back(status);
                    continue;
                }
                if (handled.count(hWnd))
                    continue;
                if (GetDlgItem(hWnd, IDC_USERNAME) != NULL) {
                    if (!driveSetup) {
                        ADD_FAILURE() << "unexpected setup window";
                        PostMessageA(hWnd, WM_COMMAND, IDCANCEL, 0);
                    } else if (!driveSetup(n, hWnd)) {
                        continue;
                    }
                    handled.insert(hWnd);
                    run.setupWindows++;
                } else if (GetDlgItem(hWnd, IDC_MESSAGE_TEXT) != NULL) {
                    handled.insert(hWnd);
                    char szCaption[256] = "", szOwner[256] = "";
                    GetWindowTextA(hWnd, szCaption, sizeof(szCaption));
                    if (HWND hOwner = GetWindow(hWnd, GW_OWNER))
                        GetWindowTextA(hOwner, szOwner, sizeof(szOwner));
                    run.boxes.push_back({ RemoteText(GetDlgItem(hWnd, IDC_MESSAGE_TEXT)), szCaption, szOwner });
                    PostMessageA(hWnd, WM_COMMAND, IDOK, 0);
                }
            }
            if (WaitForSingleObject(children[n].hProcess, 0) == WAIT_OBJECT_0)
                run.ended = true;
            else
                allEnded = false;
        }
        if (allEnded)
            break;
        if (GetTickCount() - start > CHILD_TIMEOUT_MS) {
            for (size_t n = 0; n < children.size(); n++) {
                if (runs[n].ended)
                    continue;
                ADD_FAILURE() << "\"" << commandLines[n] << "\" did not end; killed";
                TerminateProcess(children[n].hProcess, 99);
                WaitForSingleObject(children[n].hProcess, 5000);
            }
            break;
        }
        Sleep(10);
    }
    for (size_t n = 0; n < children.size(); n++) {
        if (children[n].hProcess == NULL)
            continue;
        GetExitCodeProcess(children[n].hProcess, &runs[n].exitCode);
        CloseHandle(children[n].hThread);
        CloseHandle(children[n].hProcess);
    }
    return runs;
}

ChildRun RunKestrove(const std::string& commandLine, const SetupDriver& driveSetup)
{
    ChildDriver driver;
    if (driveSetup) {
        driver = [&](size_t, HWND hDlg) {
            driveSetup(hDlg);
            return true;
        };
    }
    return RunTogether({ commandLine }, driver)[0];
}

SetupDriver EnterAndConfirm(const std::string& userName, const std::string& password, const std::string& domain,
                            bool enable, const std::string& delay)
{
    return [=](HWND hDlg) {
        RemoteSetText(hDlg, IDC_USERNAME, userName);
        RemoteSetText(hDlg, IDC_PASSWORD, password);
        RemoteSetText(hDlg, IDC_DOMAIN, domain);
        RemoteSetText(hDlg, IDC_DELAY, delay);
        DWORD_PTR result = 0;
        SendMessageTimeoutA(GetDlgItem(hDlg, IDC_ENABLE), BM_SETCHECK, enable ? BST_CHECKED : BST_UNCHECKED, 0,
                            SMTO_ABORTIFHUNG, REMOTE_TIMEOUT_MS, &result);
        PostMessageA(GetDlgItem(hDlg, IDOK), BM_CLICK, 0, 0);
    };
}

Values AppliedValues(const std::string& userName, const std::string& domain, const std::string& enable)
{
    return {
        { "DefaultUserName", Sz(userName) },
        { "DefaultDomain", Sz(domain) },
        { "DefaultDomainName", Sz(domain.empty() ? ComputerName() : domain) },
        { "AutoAdminLogon", Sz(enable) },
        { "ForceKestrove", Sz(enable) },
        { "DontDisplayLastUserName", Sz("0") },
    };
}

void ExpectSecretNotStoredBox(const ChildRun& run)
{
    ASSERT_EQ(SECRET_NOT_STORED, run.BoxTexts());
    EXPECT_EQ("kestrove", run.boxes[0].caption);
    EXPECT_EQ("Kestrove", run.boxes[0].ownerCaption) << "owned by the run window";
}

Values With(Values values, const std::string& name, const RegValue& value)
{
    values[name] = value;
    return values;
}

Values ProgramLogonValues()
{
    Values values = ReadValues(LOGON_KEY);
    Values result;
    for (const char* name : PROGRAM_LOGON_VALUES) {
        if (values.count(name))
            result[name] = values[name];
    }
    return result;
}

// ---- kestrovecfg.exe ----

static std::wstring WideFromUtf8(const std::string& text)
{
    std::wstring wide(text.size() + 1, L'\0');
    int cch = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0],
                                  static_cast<int>(wide.size()));
    wide.resize(cch > 0 ? cch : 0);
    return wide;
}

bool StartKestroveCfg(const std::string& args, HANDLE hIn, HANDLE hOut, HANDLE hErr, PROCESS_INFORMATION& pi,
                      const std::wstring& program)
{
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = hIn;
    si.hStdOutput = hOut;
    si.hStdError = hErr;
    const std::wstring exe = program.empty() ? WideFromUtf8(KestroveCfgPath()) : program;
    std::wstring commandLine = L"\"" + exe + L"\" " + WideFromUtf8(args);
    std::vector<wchar_t> cmd(commandLine.begin(), commandLine.end());
    cmd.push_back(L'\0');
    pi = PROCESS_INFORMATION();
    if (CreateProcessW(exe.c_str(), cmd.data(), NULL, NULL, TRUE, CREATE_NO_WINDOW, NULL, NULL, &si, &pi))
        return true;
    ADD_FAILURE() << "cannot start " << std::string(exe.begin(), exe.end()) << ": error " << GetLastError();
    return false;
}

DWORD WaitForKestroveCfg(PROCESS_INFORMATION& pi, const std::string& args, const std::function<void()>& whileWaiting)
{
    const DWORD start = GetTickCount();
    for (;;) {
        const bool ended = WaitForSingleObject(pi.hProcess, 5) == WAIT_OBJECT_0;
        if (whileWaiting)
            whileWaiting();
        if (ended)
            break;
        if (GetTickCount() - start > CHILD_TIMEOUT_MS) {
            ADD_FAILURE() << "\"kestrovecfg " << args << "\" did not end; killed";
            TerminateProcess(pi.hProcess, 99);
            WaitForSingleObject(pi.hProcess, 5000);
            break;
        }
    }
    DWORD exitCode = STILL_ACTIVE;
    GetExitCodeProcess(pi.hProcess, &exitCode);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return exitCode;
}

static void TakeAvailable(HANDLE hRead, std::string& text)
{
    DWORD cbAvailable = 0;
    while (PeekNamedPipe(hRead, NULL, 0, NULL, &cbAvailable, NULL) && cbAvailable > 0) {
        char buffer[4096];
        DWORD cbRead = 0;
        if (!ReadFile(hRead, buffer, sizeof(buffer), &cbRead, NULL) || cbRead == 0)
            break;
        text.append(buffer, cbRead);
    }
}

CfgRun RunKestroveCfg(const std::string& args, const char* input)
{
    return input != NULL ? RunKestroveCfgWith(args, input) : RunKestroveCfgWith(args, std::string(), false);
}

CfgRun RunKestroveCfgWith(const std::string& args, const std::string& input, bool bAnyInput, const std::wstring& program)
{
    CfgRun run;
    SECURITY_ATTRIBUTES sa = { sizeof(sa), NULL, TRUE };
    HANDLE hInRead, hInWrite, hOutRead, hOutWrite, hErrRead, hErrWrite;
    if (!CreatePipe(&hInRead, &hInWrite, &sa, 0) || !CreatePipe(&hOutRead, &hOutWrite, &sa, 0)
        || !CreatePipe(&hErrRead, &hErrWrite, &sa, 0)) {
        ADD_FAILURE() << "cannot make pipes: error " << GetLastError();
        return run;
    }
    for (HANDLE h : { hInWrite, hOutRead, hErrRead })
        SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
    PROCESS_INFORMATION pi;
    const bool started = StartKestroveCfg(args, hInRead, hOutWrite, hErrWrite, pi, program);
    CloseHandle(hInRead);
    CloseHandle(hOutWrite);
    CloseHandle(hErrWrite);
    if (started && bAnyInput && !input.empty()) {
        DWORD cbWritten = 0;
        WriteFile(hInWrite, input.data(), static_cast<DWORD>(input.size()), &cbWritten, NULL);
    }
    CloseHandle(hInWrite);
    if (started) {
        // Neither pipe may fill up while it runs.
        run.exitCode = WaitForKestroveCfg(pi, args, [&] {
            TakeAvailable(hOutRead, run.out);
            TakeAvailable(hErrRead, run.err);
        });
    }
    CloseHandle(hOutRead);
    CloseHandle(hErrRead);
    return run;
}
