// The built kestrove.exe started as a real process, against the prefix's real
// HKEY_LOCAL_MACHINE. Every test sets the keys it needs and cleans them away
// again; the logon key's other values are never touched.

#include <windows.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../res/resource.h"

namespace {

const char* const LOGON_KEY = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
const char* const SETTINGS_KEY = "Software\\Halvenmark\\Kestrove";
const char* const SETTINGS_PARENT_KEY = "Software\\Halvenmark";

// What the program may write into the logon key; everything else there is
// the system's and must survive every test.
const char* const PROGRAM_LOGON_VALUES[] = {
    "DefaultUserName", "DefaultPassword", "DefaultDomain",
    "AutoAdminLogon", "ForceKestrove", "DontDisplayLastUserName",
};

// A child that has not ended by then has hung; it is killed and the test fails.
// Generous, since under parallel test runs Wine now and then holds a starting
// GUI process for some 40 s.
const DWORD CHILD_TIMEOUT_MS = 60000;
const UINT REMOTE_TIMEOUT_MS = 2000;

const int IDC_MESSAGE_TEXT = 0xFFFF;     // a message box's text

std::string ExePath()
{
    std::string path = std::string("Z:") + KESTROVE_EXE;
    for (char& c : path) {
        if (c == '/')
            c = '\\';
    }
    return path;
}

// ---- the real registry ----

struct Value
{
    DWORD type;
    std::string data;   // raw bytes
    bool operator==(const Value& other) const { return type == other.type && data == other.data; }
};
using Values = std::map<std::string, Value>;

Value Sz(const std::string& text) { return { REG_SZ, text + '\0' }; }
Value Binary(const std::string& bytes) { return { REG_BINARY, bytes }; }
Value Dword(DWORD n) { return { REG_DWORD, std::string(reinterpret_cast<const char*>(&n), sizeof(n)) }; }

std::ostream& operator<<(std::ostream& os, const Value& value)
{
    os << "type " << value.type << ", " << value.data.size() << " bytes \"";
    for (char c : value.data)
        os << (c >= ' ' && c < 0x7F ? std::string(1, c) : "\\" + std::to_string(static_cast<unsigned char>(c)));
    return os << '"';
}

bool KeyExists(const char* path)
{
    HKEY hKey = NULL;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return false;
    RegCloseKey(hKey);
    return true;
}

// All values of a key; empty when the key is missing.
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
        values[szName] = { type, std::string(reinterpret_cast<char*>(data), cbData) };
    }
    RegCloseKey(hKey);
    return values;
}

void WriteValue(const char* path, const char* name, const Value& value)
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

// Our keys gone, our logon values gone, the rest of the logon key as it was.
void CleanRegistry()
{
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, SETTINGS_PARENT_KEY);
    HKEY hKey = NULL;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, LOGON_KEY, 0, KEY_SET_VALUE, &hKey) == ERROR_SUCCESS) {
        for (const char* name : PROGRAM_LOGON_VALUES)
            RegDeleteValueA(hKey, name);
        RegCloseKey(hKey);
    }
}

// Unprotects what setup stored. crypt32 is loaded at run time: this program
// links only the compiler's default system libraries.
std::string Unprotect(const std::string& blob)
{
    typedef BOOL (WINAPI* PFN_UNPROTECT)(DATA_BLOB*, LPWSTR*, DATA_BLOB*, PVOID, PVOID, DWORD, DATA_BLOB*);
    HMODULE hCrypt = LoadLibraryA("crypt32.dll");
    PFN_UNPROTECT pfnUnprotect = NULL;
    if (hCrypt != NULL)
        pfnUnprotect = reinterpret_cast<PFN_UNPROTECT>(
            reinterpret_cast<void*>(GetProcAddress(hCrypt, "CryptUnprotectData")));
    std::string result = "<not unprotected>";
    if (pfnUnprotect != NULL) {
        DATA_BLOB in = { static_cast<DWORD>(blob.size()), reinterpret_cast<BYTE*>(const_cast<char*>(blob.data())) };
        DATA_BLOB out = { 0, NULL };
        if (pfnUnprotect(&in, NULL, NULL, NULL, NULL, 1 /* CRYPTPROTECT_UI_FORBIDDEN */, &out)) {
            result.assign(reinterpret_cast<char*>(out.pbData), out.cbData);
            LocalFree(out.pbData);
        }
    }
    if (hCrypt != NULL)
        FreeLibrary(hCrypt);
    return result;
}

// ---- the child process and its windows ----

// A window's text through WM_GETTEXT, with a bound in case its thread is gone.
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

struct ShownBox
{
    std::string text;
    std::string caption;
    std::string ownerCaption;
};

struct ChildRun
{
    bool ended = false;
    DWORD exitCode = STILL_ACTIVE;
    std::vector<ShownBox> boxes;
    std::vector<std::string> statusTexts;     // the run window's texts as seen, without repeats
    int setupWindows = 0;

    std::vector<std::string> BoxTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& box : boxes)
            texts.push_back(box.text);
        return texts;
    }
};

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

using SetupDriver = std::function<void(HWND hDlg)>;

// Hands a setup window of child n to whoever drives it; returns false to be
// offered the window again later (to wait for another child, say).
using ChildDriver = std::function<bool(size_t n, HWND hDlg)>;

// Starts kestrove.exe once for each command line, all at once; dismisses
// every message box they show with OK (noting text, caption and owner),
// hands each setup window to the driver, and waits, bounded, for them all to
// end.
std::vector<ChildRun> RunTogether(const std::vector<std::string>& commandLines, const ChildDriver& driveSetup)
{
    std::vector<ChildRun> runs(commandLines.size());
    std::vector<PROCESS_INFORMATION> children(commandLines.size());
    std::string exe = ExePath();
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

// One child, its setup window (if any) handed to driveSetup once.
ChildRun RunKestrove(const std::string& commandLine, const SetupDriver& driveSetup = SetupDriver())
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

// Fills the setup window and presses OK the way a user's click does.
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

class ProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CleanRegistry();
        systemLogonValues = ReadValues(LOGON_KEY);
        ASSERT_TRUE(KeyExists(LOGON_KEY));
    }

    void TearDown() override
    {
        // Whatever the program did to them, the system's own values stay.
        EXPECT_EQ(systemLogonValues, WithoutProgramValues(ReadValues(LOGON_KEY)));
        CleanRegistry();
    }

    Values systemLogonValues;
};

// Applied values as run mode writes them: all REG_SZ with their terminator,
// never a plain-text password.
Values AppliedValues(const std::string& userName, const std::string& domain, const std::string& enable)
{
    return {
        { "DefaultUserName", Sz(userName) },
        { "DefaultDomain", Sz(domain) },
        { "AutoAdminLogon", Sz(enable) },
        { "ForceKestrove", Sz(enable) },
        { "DontDisplayLastUserName", Sz("0") },
    };
}

// Wine's secret store is a stub that always fails, and the program says so
// on every apply: this is the truth about this platform. The in-process tests
// cover the road on which the secret is stored.
const std::vector<std::string> SECRET_NOT_STORED = { "Error setting registry values." };

void ExpectSecretNotStoredBox(const ChildRun& run)
{
    ASSERT_EQ(SECRET_NOT_STORED, run.BoxTexts());
    EXPECT_EQ("kestrove", run.boxes[0].caption);
    EXPECT_EQ("Kestrove", run.boxes[0].ownerCaption) << "owned by the run window";
}

Values With(Values values, const std::string& name, const Value& value)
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

}  // namespace

TEST_F(ProcessTest, RunModeAppliesTheStoredSettingsAndExitsZero)
{
    static const struct
    {
        const char* label;
        const char* commandLine;
        Values settings;
        Values logonBefore;
        Values expected;
    } cases[] = {
        { "plain-text password of an earlier setup, no delay value", "kestrove.exe",
          { { "DefaultUserName", Sz("alice") }, { "DefaultPassword", Sz("secret") }, { "DefaultDomain", Sz("CORP") },
            { "AutoAdminLogon", Sz("1") }, { "ForceKestrove", Sz("1") } },
          {},
          AppliedValues("alice", "CORP", "1") },
        { "empty password and domain, delay 0, switched off", "kestrove.exe",
          { { "DefaultUserName", Sz("bob") }, { "DefaultPassword", Binary("") }, { "DefaultDomain", Sz("") },
            { "AutoAdminLogon", Sz("0") }, { "ForceKestrove", Sz("0") }, { "DialogDelay", Dword(0) } },
          {},
          AppliedValues("bob", "", "0") },
        { "an old plain-text password and old values in the logon key", "\"kestrove.exe\"",
          { { "DefaultUserName", Sz("carol") }, { "DefaultPassword", Sz("new") }, { "DefaultDomain", Sz("HOME") },
            { "AutoAdminLogon", Sz("1") }, { "ForceKestrove", Sz("1") }, { "DialogDelay", Dword(0) } },
          { { "DefaultUserName", Sz("old") }, { "DefaultPassword", Sz("old secret") }, { "DefaultDomain", Sz("OLD") },
            { "AutoAdminLogon", Sz("0") }, { "DontDisplayLastUserName", Sz("1") } },
          // The secret was not stored, so the password that worked stays.
          With(AppliedValues("carol", "HOME", "1"), "DefaultPassword", Sz("old secret")) },
        { "no password and no flags stored", "kestrove.exe",
          { { "DefaultUserName", Sz("dave") } },
          { { "DefaultPassword", Sz("left behind") } },
          With(AppliedValues("dave", "", ""), "DefaultPassword", Sz("left behind")) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CleanRegistry();
        WriteValues(SETTINGS_KEY, c.settings);
        WriteValues(LOGON_KEY, c.logonBefore);

        ChildRun run = RunKestrove(c.commandLine);

        EXPECT_TRUE(run.ended);
        EXPECT_EQ(0u, run.exitCode);
        ExpectSecretNotStoredBox(run);
        // The password goes to the system's private store, never into the key.
        EXPECT_EQ(c.expected, ProgramLogonValues());
        EXPECT_EQ(c.settings, ReadValues(SETTINGS_KEY));
    }
}

TEST_F(ProcessTest, ReadFailureShowsItsBoxExitsZeroAndLeavesTheLogonKeyAlone)
{
    static const struct
    {
        const char* label;
        bool settingsKey;
        Values settings;
        const char* message;
    } cases[] = {
        { "no settings key", false, {}, "Error opening registry to read values, run setup." },
        { "no user name", true, { { "DefaultDomain", Sz("CORP") } },
          "Error getting DefaultUserName registry values, run setup." },
        { "user name of 500 characters", true, { { "DefaultUserName", Sz(std::string(500, 'u')) } },
          "Error getting DefaultUserName registry values, run setup." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CleanRegistry();
        WriteValue(LOGON_KEY, "DefaultUserName", Sz("earlier"));
        WriteValue(LOGON_KEY, "AutoAdminLogon", Sz("0"));
        if (c.settingsKey)
            WriteValues(SETTINGS_KEY, c.settings);
        Values logonBefore = ReadValues(LOGON_KEY);

        ChildRun run = RunKestrove("kestrove.exe");

        EXPECT_TRUE(run.ended);
        EXPECT_EQ(0u, run.exitCode);
        ASSERT_EQ(1u, run.boxes.size());
        EXPECT_EQ(c.message, run.boxes[0].text);
        EXPECT_EQ("kestrove", run.boxes[0].caption);
        EXPECT_EQ("Kestrove", run.boxes[0].ownerCaption) << "owned by the run window";
        EXPECT_EQ(logonBefore, ReadValues(LOGON_KEY));
        EXPECT_EQ(c.settingsKey, KeyExists(SETTINGS_KEY));
    }
}

TEST_F(ProcessTest, ShortDelayStepsThroughItsTextsAppliesAndExitsZero)
{
    WriteValues(SETTINGS_KEY, { { "DefaultUserName", Sz("erin") }, { "DefaultPassword", Sz("pw") },
                                { "DefaultDomain", Sz("LAB") }, { "AutoAdminLogon", Sz("1") },
                                { "ForceKestrove", Sz("1") }, { "DialogDelay", Dword(100) } });
    WriteValue(LOGON_KEY, "DefaultPassword", Sz("stale"));

    ChildRun run = RunKestrove("kestrove.exe");

    EXPECT_TRUE(run.ended);
    EXPECT_EQ(0u, run.exitCode);
    ExpectSecretNotStoredBox(run);
    EXPECT_EQ(With(AppliedValues("erin", "LAB", "1"), "DefaultPassword", Sz("stale")), ProgramLogonValues());
    // Polling may miss a step, but what it saw must come in this order.
    static const char* const steps[] = {
        "Getting registry values...", "Setting registry values...", "Kestrove finished updating registry.",
    };
    size_t next = 0;
    for (const std::string& text : run.statusTexts) {
        while (next < ARRAYSIZE(steps) && text != steps[next])
            next++;
        EXPECT_LT(next, ARRAYSIZE(steps)) << "\"" << text << "\" out of order or unknown";
    }
}

TEST_F(ProcessTest, CommandLineSelectsRemoveOnlyForTheOneWord)
{
    static const struct
    {
        const char* commandLine;
        bool remove;
    } cases[] = {
        { "kestrove.exe remove", true },
        { "kestrove.exe Remove", true },
        { "\"kestrove.exe\"   REMOVE", true },
        { "kestrove.exe remove ", false },
        { "kestrove.exe -remove", false },
        { "kestrove.exe /remove", false },
        { "kestrove.exe \"remove\"", false },
        { "kestrove.exe remove now", false },
        { "kestrove.exe -setup", false },
        { "kestrove.exe setup ", false },
    };
    const Values settings = { { "DefaultUserName", Sz("frank") }, { "DefaultPassword", Sz("pw") },
                              { "DefaultDomain", Sz("CORP") }, { "AutoAdminLogon", Sz("1") },
                              { "ForceKestrove", Sz("1") }, { "DialogDelay", Dword(0) } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commandLine);
        CleanRegistry();
        WriteValues(SETTINGS_KEY, settings);
        WriteValues(LOGON_KEY, AppliedValues("earlier", "OLD", "1"));
        WriteValue(LOGON_KEY, "DefaultPassword", Sz("old secret"));

        ChildRun run = RunKestrove(c.commandLine);

        EXPECT_TRUE(run.ended);
        EXPECT_EQ(0u, run.exitCode);
        EXPECT_EQ(0, run.setupWindows);
        if (c.remove) {
            EXPECT_EQ(std::vector<std::string>(), run.BoxTexts());
            EXPECT_EQ((Values{ { "DefaultUserName", Sz("earlier") } }), ProgramLogonValues());
            EXPECT_FALSE(KeyExists(SETTINGS_KEY));
            EXPECT_TRUE(KeyExists(SETTINGS_PARENT_KEY));
        } else {
            EXPECT_EQ(SECRET_NOT_STORED, run.BoxTexts());
            EXPECT_EQ(With(AppliedValues("frank", "CORP", "1"), "DefaultPassword", Sz("old secret")),
                      ProgramLogonValues());
            EXPECT_EQ(settings, ReadValues(SETTINGS_KEY));
        }
    }
}

TEST_F(ProcessTest, RemoveTakesOutWhatItCanShowsNothingAndExitsZero)
{
    static const struct
    {
        const char* label;
        bool settingsKey;
        bool settingsSubkey;
    } cases[] = {
        { "settings stored", true, false },
        { "nothing stored", false, false },
        { "settings key with a subkey of its own", true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CleanRegistry();
        WriteValues(LOGON_KEY, AppliedValues("grace", "CORP", "1"));
        WriteValue(LOGON_KEY, "DefaultPassword", Sz("old secret"));
        if (c.settingsKey)
            WriteValues(SETTINGS_KEY, { { "DefaultUserName", Sz("grace") }, { "DefaultPassword", Binary("") },
                                        { "DialogDelay", Dword(5) }, { "Other", Sz("kept") } });
        if (c.settingsSubkey)
            WriteValue("Software\\Halvenmark\\Kestrove\\Sub", "x", Sz("y"));

        ChildRun run = RunKestrove("kestrove.exe remove");

        EXPECT_TRUE(run.ended);
        EXPECT_EQ(0u, run.exitCode);
        EXPECT_EQ(std::vector<std::string>(), run.BoxTexts());
        EXPECT_EQ((Values{ { "DefaultUserName", Sz("grace") } }), ProgramLogonValues());
        if (c.settingsSubkey) {
            // The key cannot go, but the program's own values do.
            EXPECT_EQ((Values{ { "Other", Sz("kept") } }), ReadValues(SETTINGS_KEY));
            EXPECT_TRUE(KeyExists("Software\\Halvenmark\\Kestrove\\Sub"));
        } else {
            EXPECT_FALSE(KeyExists(SETTINGS_KEY));
        }
        EXPECT_EQ(c.settingsKey, KeyExists(SETTINGS_PARENT_KEY));
    }
}

TEST_F(ProcessTest, SetupStoresRunAppliesRemoveTakesAway)
{
    static const struct
    {
        bool enable;
        const char* flag;
    } cases[] = { { true, "1" }, { false, "0" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag);
        CleanRegistry();

        ChildRun setup = RunKestrove("kestrove.exe setup", EnterAndConfirm("henry", "pa55 word", "HALVENMARK",
                                                                          c.enable, "0"));
        EXPECT_TRUE(setup.ended);
        EXPECT_EQ(0u, setup.exitCode);
        EXPECT_EQ(1, setup.setupWindows);
        ASSERT_EQ(std::vector<std::string>{ "Kestrove has been successfully setup." }, setup.BoxTexts());
        EXPECT_EQ("kestrove", setup.boxes[0].caption);
        EXPECT_EQ("Kestrove setup", setup.boxes[0].ownerCaption);

        Values stored = ReadValues(SETTINGS_KEY);
        ASSERT_EQ(1u, stored.count("DefaultPassword"));
        Value password = stored["DefaultPassword"];
        EXPECT_EQ(static_cast<DWORD>(REG_BINARY), password.type);
        EXPECT_EQ(std::string::npos, password.data.find("pa55 word"));
        EXPECT_EQ("pa55 word", Unprotect(password.data));
        stored.erase("DefaultPassword");
        EXPECT_EQ((Values{ { "DefaultUserName", Sz("henry") }, { "DefaultDomain", Sz("HALVENMARK") },
                           { "AutoAdminLogon", Sz(c.flag) }, { "ForceKestrove", Sz(c.flag) },
                           { "DialogDelay", Dword(0) } }),
                  stored);

        // Reopened, it shows what was stored (the box always ticked); cancel
        // keeps it. A password box cannot be read from another process; what
        // it shows is proved below by confirming it unchanged.
        Values before = ReadValues(SETTINGS_KEY);
        std::map<int, std::string> shown;
        LRESULT ticked = -1;
        ChildRun reopen = RunKestrove("kestrove.exe SETUP", [&](HWND hDlg) {
            for (int nID : { IDC_USERNAME, IDC_DOMAIN, IDC_DELAY })
                shown[nID] = RemoteText(GetDlgItem(hDlg, nID));
            DWORD_PTR result = 0;
            if (SendMessageTimeoutA(GetDlgItem(hDlg, IDC_ENABLE), BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG,
                                    REMOTE_TIMEOUT_MS, &result))
                ticked = static_cast<LRESULT>(result);
            RemoteSetText(hDlg, IDC_USERNAME, "changed");
            PostMessageA(GetDlgItem(hDlg, IDCANCEL), BM_CLICK, 0, 0);
        });
        EXPECT_TRUE(reopen.ended);
        EXPECT_EQ(1, reopen.setupWindows);
        EXPECT_EQ(std::vector<std::string>(), reopen.BoxTexts());
        EXPECT_EQ("henry", shown[IDC_USERNAME]);
        EXPECT_EQ("HALVENMARK", shown[IDC_DOMAIN]);
        EXPECT_EQ("0", shown[IDC_DELAY]);
        EXPECT_EQ(BST_CHECKED, ticked);
        EXPECT_EQ(before, ReadValues(SETTINGS_KEY));

        // Confirmed as loaded, the window stores the same password again.
        ChildRun confirm = RunKestrove("kestrove.exe setup", [&](HWND hDlg) {
            DWORD_PTR result = 0;
            SendMessageTimeoutA(GetDlgItem(hDlg, IDC_ENABLE), BM_SETCHECK, c.enable ? BST_CHECKED : BST_UNCHECKED,
                                0, SMTO_ABORTIFHUNG, REMOTE_TIMEOUT_MS, &result);
            PostMessageA(GetDlgItem(hDlg, IDOK), BM_CLICK, 0, 0);
        });
        EXPECT_EQ(std::vector<std::string>{ "Kestrove has been successfully setup." }, confirm.BoxTexts());
        EXPECT_EQ("pa55 word", Unprotect(ReadValues(SETTINGS_KEY)["DefaultPassword"].data));

        ChildRun apply = RunKestrove("kestrove.exe");
        EXPECT_EQ(0u, apply.exitCode);
        ExpectSecretNotStoredBox(apply);
        EXPECT_EQ(AppliedValues("henry", "HALVENMARK", c.flag), ProgramLogonValues());

        ChildRun remove = RunKestrove("kestrove.exe remove");
        EXPECT_EQ(0u, remove.exitCode);
        EXPECT_EQ(std::vector<std::string>(), remove.BoxTexts());
        EXPECT_EQ((Values{ { "DefaultUserName", Sz("henry") } }), ProgramLogonValues());
        EXPECT_FALSE(KeyExists(SETTINGS_KEY));
        EXPECT_TRUE(KeyExists(SETTINGS_PARENT_KEY));
    }
}

TEST_F(ProcessTest, ARunAndARemoveAtOnceLeaveOnlyWhatOneOfThemWrote)
{
    const Values applied = AppliedValues("ivan", "CORP", "1");
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        CleanRegistry();
        WriteValues(SETTINGS_KEY, { { "DefaultUserName", Sz("ivan") }, { "DefaultPassword", Binary("") },
                                    { "DefaultDomain", Sz("CORP") }, { "AutoAdminLogon", Sz("1") },
                                    { "ForceKestrove", Sz("1") }, { "DialogDelay", Dword(300) } });
        WriteValue(LOGON_KEY, "DefaultUserName", Sz("before"));

        std::vector<ChildRun> runs = RunTogether({ "kestrove.exe", "kestrove.exe remove" }, ChildDriver());

        for (const ChildRun& run : runs) {
            EXPECT_TRUE(run.ended);
            EXPECT_EQ(0u, run.exitCode);
        }
        // The run may have read before the remove or after it.
        static const std::set<std::string> runMessages = {
            "Error setting registry values.", "Error opening registry to read values, run setup.",
            "Error getting DefaultUserName registry values, run setup.",
        };
        EXPECT_LE(runs[0].boxes.size(), 1u);
        for (const auto& box : runs[0].boxes)
            EXPECT_EQ(1u, runMessages.count(box.text)) << box.text;
        EXPECT_EQ(std::vector<std::string>(), runs[1].BoxTexts());

        for (const auto& value : ProgramLogonValues()) {
            bool written = applied.count(value.first) && applied.at(value.first) == value.second;
            bool kept = value.first == "DefaultUserName" && value.second == Sz("before");
            EXPECT_TRUE(written || kept) << value.first << ": " << value.second;
        }
        EXPECT_FALSE(KeyExists(SETTINGS_KEY));
    }
}

TEST_F(ProcessTest, TwoSetupWindowsConfirmedOneAfterTheOtherLeaveTheEntriesOfOne)
{
    struct Entries
    {
        const char* user;
        const char* password;
        const char* domain;
        bool enable;
        const char* delay;
    };
    const Entries entries[] = { { "first", "pass one", "ONE", true, "100" }, { "second", "pass two", "TWO", false, "0" } };
    HWND hWindows[2] = { NULL, NULL };
    std::vector<ChildRun> runs = RunTogether({ "kestrove.exe setup", "kestrove.exe setup" }, [&](size_t n, HWND hDlg) {
        hWindows[n] = hDlg;
        // Both open at once; the first is confirmed then, the second once the
        // first has stored its entries and closed.
        if (hWindows[0] == NULL || hWindows[1] == NULL || (n == 1 && IsWindow(hWindows[0])))
            return false;
        const Entries& e = entries[n];
        EnterAndConfirm(e.user, e.password, e.domain, e.enable, e.delay)(hDlg);
        return true;
    });

    for (const ChildRun& run : runs) {
        EXPECT_TRUE(run.ended);
        EXPECT_EQ(0u, run.exitCode);
        EXPECT_EQ(1, run.setupWindows);
        EXPECT_EQ(std::vector<std::string>{ "Kestrove has been successfully setup." }, run.BoxTexts());
    }
    Values stored = ReadValues(SETTINGS_KEY);
    EXPECT_EQ("pass two", Unprotect(stored["DefaultPassword"].data));
    stored.erase("DefaultPassword");
    EXPECT_EQ((Values{ { "DefaultUserName", Sz("second") }, { "DefaultDomain", Sz("TWO") },
                       { "AutoAdminLogon", Sz("0") }, { "ForceKestrove", Sz("0") }, { "DialogDelay", Dword(0) } }),
              stored);
}
