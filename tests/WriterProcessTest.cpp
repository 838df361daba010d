// Two real writers under Wine, and the lock's file in the prefix's own
// Program Files: run mode holds the writer lock only while it reads and
// while it applies, never over its delay, so a kestrovecfg set started
// meanwhile stores at once, and run mode applies what it then finds; a
// holder killed while it holds the lock leaves it to the next writer. And
// check's look at the nightly task through Wine's own Task Scheduler.

#include "ProcessSupport.h"

#include <taskschd.h>

namespace {

// kestrove.exe in run mode, not waited for; the message boxes it shows are
// left to whoever ends it.
PROCESS_INFORMATION StartRunMode()
{
    const std::string exe = KestrovePath();
    std::string commandLine = "\"" + exe + "\"";
    std::vector<char> cmd(commandLine.begin(), commandLine.end());
    cmd.push_back('\0');
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    EXPECT_TRUE(CreateProcessA(exe.c_str(), cmd.data(), NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi))
        << GetLastError();
    return pi;
}

// A visible dialog of that process: the run window, which it shows once it
// has read the settings under the lock.
HWND VisibleWindowOf(DWORD dwProcessId)
{
    struct Search
    {
        DWORD dwProcessId;
        HWND hFound;
    } search = { dwProcessId, NULL };
    EnumWindows(
        [](HWND hWnd, LPARAM lParam) -> BOOL {
            Search* pSearch = reinterpret_cast<Search*>(lParam);
            DWORD dwProcess = 0;
            GetWindowThreadProcessId(hWnd, &dwProcess);
            if (dwProcess != pSearch->dwProcessId || !IsWindowVisible(hWnd))
                return TRUE;
            pSearch->hFound = hWnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.hFound;
}

bool WaitForTheRunWindow(const PROCESS_INFORMATION& pi)
{
    for (DWORD start = GetTickCount(); GetTickCount() - start < CHILD_TIMEOUT_MS; Sleep(20)) {
        if (VisibleWindowOf(pi.dwProcessId) != NULL)
            return true;
    }
    return false;
}

void StoreSettings(const char* user, DWORD dwDelay)
{
    CfgRun set = RunKestroveCfg(std::string("set /noverify /user:") + user + " /delay:" + std::to_string(dwDelay),
                                "Pa55 word\n");
    ASSERT_EQ(0u, set.exitCode) << set.err;
}


}  // namespace

// The first road that writes makes Kestrove's folder in Program Files and
// the lock's file in it; run mode with a delay gives the lock back while it
// waits, and what it applies is what the settings hold when it applies.
TEST_F(ProcessTest, RunModeHoldsNoLockOverItsDelayAndAppliesWhatItThenReads)
{
    StoreSettings("alice", 1500);
    WCHAR wszProgramFiles[MAX_PATH];
    ASSERT_NE(0u, GetEnvironmentVariableW(L"ProgramFiles", wszProgramFiles, MAX_PATH));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES,
              GetFileAttributesW((std::wstring(wszProgramFiles) + L"\\Kestrove\\writer.lock").c_str()));
    PROCESS_INFORMATION run = StartRunMode();
    ASSERT_TRUE(WaitForTheRunWindow(run)) << "the run window did not show";
    const DWORD dwStart = GetTickCount();
    CfgRun set = RunKestroveCfg("set /noverify /user:bob", "Pa55 word\n");
    EXPECT_EQ(0u, set.exitCode) << set.err;
    EXPECT_LT(GetTickCount() - dwStart, 1500u) << "set waited for run mode's delay";
    EXPECT_NE("alice", ReadValues(LOGON_KEY)["DefaultUserName"].Text()) << "run mode applied before its delay";
    for (DWORD start = GetTickCount(); GetTickCount() - start < CHILD_TIMEOUT_MS; Sleep(50)) {
        if (ReadValues(LOGON_KEY)["DefaultUserName"].Text() == "bob")
            break;
    }
    EXPECT_EQ("bob", ReadValues(LOGON_KEY)["DefaultUserName"].Text());
    // Run mode goes on to its box about Wine's secret store, and its end.
    TerminateProcess(run.hProcess, 0);
    WaitForSingleObject(run.hProcess, CHILD_TIMEOUT_MS);
    CloseHandle(run.hThread);
    CloseHandle(run.hProcess);
}

namespace {

// Started with this variable set, this program is a holder of the writer
// lock as Kestrove's programs hold it (a byte 4 GiB into the file), until
// it is killed; it sets the named event once it holds it.
const wchar_t HOLD_LOCK_VARIABLE[] = L"KESTROVE_TEST_HOLD_LOCK";

bool HoldTheLockIfAsked()
{
    WCHAR wszEvent[64];
    if (GetEnvironmentVariableW(HOLD_LOCK_VARIABLE, wszEvent, ARRAYSIZE(wszEvent)) == 0)
        return false;
    WCHAR wszProgramFiles[MAX_PATH];
    GetEnvironmentVariableW(L"ProgramFiles", wszProgramFiles, MAX_PATH);
    HANDLE hFile = CreateFileW((std::wstring(wszProgramFiles) + L"\\Kestrove\\writer.lock").c_str(),
                               GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0,
                               NULL);
    OVERLAPPED range = {};
    range.OffsetHigh = 1;
    if (hFile == INVALID_HANDLE_VALUE
        || !LockFileEx(hFile, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range))
        ExitProcess(1);
    HANDLE hHeld = OpenEventW(EVENT_MODIFY_STATE, FALSE, wszEvent);
    SetEvent(hHeld);
    Sleep(INFINITE);
    return true;
}

const bool s_bHolder = HoldTheLockIfAsked();

}  // namespace

// Killed while it holds the lock, never giving it back, a holder leaves it
// to the next writer, which waited meanwhile and then does its work.
TEST_F(ProcessTest, ALockLeftByAKilledHolderIsTakenOver)
{
    StoreSettings("alice", 0);
    const std::wstring event = L"Kestrove test holder " + std::to_wstring(GetCurrentProcessId());
    HANDLE hHeld = CreateEventW(NULL, TRUE, FALSE, event.c_str());
    WCHAR wszSelf[MAX_PATH];
    GetModuleFileNameW(NULL, wszSelf, MAX_PATH);
    std::wstring commandLine = L"\"" + std::wstring(wszSelf) + L"\" --gtest_list_tests";
    SetEnvironmentVariableW(HOLD_LOCK_VARIABLE, event.c_str());
    STARTUPINFOW si = { sizeof(si) };
    PROCESS_INFORMATION holder = {};
    BOOL bStarted = CreateProcessW(wszSelf, &commandLine[0], NULL, NULL, FALSE, CREATE_NO_WINDOW, NULL, NULL, &si,
                                   &holder);
    SetEnvironmentVariableW(HOLD_LOCK_VARIABLE, NULL);
    ASSERT_TRUE(bStarted) << GetLastError();
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hHeld, CHILD_TIMEOUT_MS)) << "the holder did not take the lock";
    CloseHandle(hHeld);

    PROCESS_INFORMATION apply;
    HANDLE hNul = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                              OPEN_EXISTING, 0, NULL);
    SetHandleInformation(hNul, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    ASSERT_TRUE(StartKestroveCfg("apply", hNul, hNul, hNul, apply));
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(apply.hProcess, 1000))
        << "apply did not wait for the lock";
    const DWORD dwKilled = GetTickCount();
    TerminateProcess(holder.hProcess, 1);
    WaitForSingleObject(holder.hProcess, CHILD_TIMEOUT_MS);
    CloseHandle(holder.hThread);
    CloseHandle(holder.hProcess);
    // Wine's secret store fails every apply that gets as far as it.
    EXPECT_EQ(4u, WaitForKestroveCfg(apply, "apply"));
    EXPECT_LT(GetTickCount() - dwKilled, 5000u) << "the killed holder's lock was freed late";
    CloseHandle(hNul);
    EXPECT_EQ("alice", ReadValues(LOGON_KEY)["DefaultUserName"].Text());
}

namespace {

// The nightly task in Wine's own Task Scheduler, made from a definition as
// the README's command makes it, and deleted again.
class ScheduledTaskFixture
{
public:
    ScheduledTaskFixture()
    {
        m_hrInit = CoInitializeEx(NULL, COINIT_MULTITHREADED);
        VARIANT none = {};
        if (SUCCEEDED(CoCreateInstance(CLSID_TaskScheduler, NULL, CLSCTX_INPROC_SERVER, IID_ITaskService,
                                       reinterpret_cast<void**>(&m_pService))))
            m_pService->Connect(none, none, none, none);
        BSTR root = SysAllocString(L"\\");
        if (m_pService != NULL)
            m_pService->GetFolder(root, &m_pFolder);
        SysFreeString(root);
    }
    ~ScheduledTaskFixture()
    {
        Delete();
        if (m_pFolder != NULL)
            m_pFolder->Release();
        if (m_pService != NULL)
            m_pService->Release();
        if (SUCCEEDED(m_hrInit))
            CoUninitialize();
    }
    bool Register(bool bEnabled, const std::wstring& command, const std::wstring& arguments,
                  const wchar_t* pwszName = L"Kestrove rotate")
    {
        if (m_pFolder == NULL)
            return false;
        const std::wstring xml =
            L"<?xml version=\"1.0\" encoding=\"UTF-16\"?><Task version=\"1.2\" "
            L"xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\"><Settings><Enabled>"
            + std::wstring(bEnabled ? L"true" : L"false")
            + L"</Enabled><StartWhenAvailable>true</StartWhenAvailable></Settings><Triggers><CalendarTrigger>"
              L"<StartBoundary>2026-01-01T03:00:00</StartBoundary><ScheduleByDay><DaysInterval>1</DaysInterval>"
              L"</ScheduleByDay></CalendarTrigger></Triggers><Actions><Exec><Command>"
            + command + L"</Command><Arguments>" + arguments + L"</Arguments></Exec></Actions></Task>";
        BSTR name = SysAllocString(pwszName);
        BSTR text = SysAllocString(xml.c_str());
        VARIANT none = {};
        IRegisteredTask* pTask = NULL;
        HRESULT hr = m_pFolder->RegisterTask(name, text, TASK_CREATE_OR_UPDATE, none, none, TASK_LOGON_NONE, none,
                                             &pTask);
        SysFreeString(text);
        SysFreeString(name);
        if (pTask != NULL)
            pTask->Release();
        return SUCCEEDED(hr);
    }
    void Delete(const wchar_t* pwszName = L"Kestrove rotate")
    {
        BSTR name = SysAllocString(pwszName);
        if (m_pFolder != NULL)
            m_pFolder->DeleteTask(name, 0);
        SysFreeString(name);
    }
    bool Exists(const wchar_t* pwszName)
    {
        BSTR name = SysAllocString(pwszName);
        IRegisteredTask* pTask = NULL;
        const bool bThere = m_pFolder != NULL && SUCCEEDED(m_pFolder->GetTask(name, &pTask));
        if (pTask != NULL)
            pTask->Release();
        SysFreeString(name);
        return bThere;
    }

private:
    HRESULT m_hrInit;
    ITaskService* m_pService = NULL;
    ITaskFolder* m_pFolder = NULL;
};

}  // namespace

// check reads the nightly task through Task Scheduler itself. Wine keeps a
// task's being there and whether it is enabled, but none of its actions: a
// task that runs another command and one that runs rotate both read there
// as one whose command cannot be read (the in-process table tells them
// apart through the seam).
TEST_F(ProcessTest, CheckReadsTheNightlyTaskThroughTaskScheduler)
{
    StoreSettings("kiosk", 0);
    WriteValue(SETTINGS_KEY, "ManagedAccount", RegValue{ true, REG_DWORD, std::string("\1\0\0\0", 4) });
    ScheduledTaskFixture tasks;
    const std::wstring KESTROVECFG = L"C:\\Program Files\\Kestrove\\kestrovecfg.exe";
    const struct
    {
        const char* label;
        bool registered;
        bool enabled;
        const wchar_t* arguments;
        const char* line;
    } cases[] = {
        { "missing", false, false, L"", "warn Kestrove rotate: is missing" },
        { "disabled", true, false, L"rotate /olderthan:30", "warn Kestrove rotate: is disabled" },
        { "another command", true, true, L"apply", "warn Kestrove rotate: is there and enabled, but its command "
                                                    "cannot be read here" },
        { "rotate", true, true, L"rotate /olderthan:30", "warn Kestrove rotate: is there and enabled, but its "
                                                        "command cannot be read here" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        tasks.Delete();
        if (c.registered)
            ASSERT_TRUE(tasks.Register(c.enabled, KESTROVECFG, c.arguments));
        CfgRun check = RunKestroveCfg("check");
        EXPECT_NE(std::string::npos, check.out.find(std::string("\r\n") + c.line)) << check.out;
    }
}

// remove /keeplogon takes Kestrove's own tasks out of Wine's own Task
// Scheduler, and an unrelated task stays; the automatic logon that Windows'
// own kiosk wrote stays as it was.
TEST_F(ProcessTest, RemoveKeepLogonDeletesKestrovesTasksInTaskScheduler)
{
    StoreSettings("kiosk", 0);
    ScheduledTaskFixture tasks;
    const wchar_t* const kestroves[] = { L"Kestrove", L"Kestrove at shutdown", L"Kestrove rotate" };
    const std::wstring KESTROVECFG = L"C:\\Program Files\\Kestrove\\kestrovecfg.exe";
    for (const wchar_t* name : kestroves)
        ASSERT_TRUE(tasks.Register(true, KESTROVECFG, L"apply", name));
    ASSERT_TRUE(tasks.Register(true, L"C:\\Tools\\backup.exe", L"", L"Kestrove backup"));
    WriteValue(LOGON_KEY, "AutoAdminLogon", RegValue{ true, REG_DWORD, std::string("\1\0\0\0", 4) });
    WriteValue(LOGON_KEY, "DefaultUserName", Sz("kioskUser0"));
    WriteValue(LOGON_KEY, "DefaultDomainName", Sz("."));
    const Values kiosk = ReadValues(LOGON_KEY);

    CfgRun run = RunKestroveCfg("remove /keeplogon");
    EXPECT_EQ(0u, run.exitCode) << run.err;
    for (const wchar_t* name : kestroves)
        EXPECT_FALSE(tasks.Exists(name)) << std::string(name, name + lstrlenW(name));
    EXPECT_TRUE(tasks.Exists(L"Kestrove backup"));
    EXPECT_FALSE(KeyExists(SETTINGS_KEY));
    EXPECT_EQ(kiosk, ReadValues(LOGON_KEY));
    tasks.Delete(L"Kestrove backup");
}
