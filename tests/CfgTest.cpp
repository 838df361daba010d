// The built kestrovecfg.exe started as a real process, its password given on
// standard input, as a script gives it.

#include "ProcessSupport.h"

#include <algorithm>
#include <cstdlib>

namespace {

std::vector<std::string> g_outputs;     // every output of every run, to look for passwords in

// Kept in g_outputs as well.
CfgRun RunCfg(const std::string& args, const char* input = NULL)
{
    CfgRun run = RunKestroveCfg(args, input);
    g_outputs.push_back(run.out);
    g_outputs.push_back(run.err);
    return run;
}

const char* const SUCCESS_TEXT = "Kestrove has been successfully setup.\r\n";
const char* const PROTECTED_DACL = "D:P(A;CI;KA;;;SY)(A;CI;KA;;;BA)";

// The settings as the setup window stores them for these entries.
Values StoredBySetup(const std::string& user, const std::string& domain, const char* enable, DWORD delay)
{
    return { { "DefaultUserName", Sz(user) }, { "DefaultDomain", Sz(domain) }, { "AutoAdminLogon", Sz(enable) },
             { "ForceKestrove", Sz(enable) }, { "DialogDelay", Dword(delay) } };
}

// The settings key's values but the password, which is checked apart.
Values StoredButPassword()
{
    Values values = ReadValues(SETTINGS_KEY);
    values.erase("DefaultPassword");
    return values;
}

class Cfg : public ProcessTest
{
};

// Wine's own account, which exists and takes any logon.
std::string WineUser()
{
    char szMe[256];
    DWORD cchMe = sizeof(szMe);
    return GetUserNameA(szMe, &cchMe) ? szMe : "";
}

}  // namespace

TEST_F(Cfg, HelpGoesToStandardOutputAndAnythingUnknownIsAUsageError)
{
    for (const char* args : { "", "/?", "-h", "--help", "set /?" }) {
        SCOPED_TRACE(std::string("kestrovecfg ") + args);
        CfgRun run = RunCfg(args);
        EXPECT_EQ(0u, run.exitCode);
        EXPECT_TRUE(Contains(run.out, "kestrovecfg set /user:NAME")) << run.out;
        EXPECT_TRUE(Contains(run.out, "4  any other failure"));
        EXPECT_TRUE(Contains(run.out, "5  the account or password was refused, or check found a failure"));
        EXPECT_TRUE(Contains(run.out, "kestrovecfg check [/json]\r\n"));
        EXPECT_TRUE(Contains(run.out, "[/noverify]"));
        EXPECT_TRUE(Contains(run.out, "[/encoding:NAME]"));
        EXPECT_EQ("", run.err);
    }
    // No password option: it would stand in a process list and a shell's
    // history. What follows an option's colon is never echoed.
    for (const char* args : { "frobnicate", "show now", "apply /user:x", "set /user:alice /password:hunter2",
                              "set /user:alice /pass:hunter2", "set /user:alice hunter2", "set /user:alice /delay" }) {
        SCOPED_TRACE(std::string("kestrovecfg ") + args);
        CfgRun run = RunCfg(args, "hunter2\n");
        EXPECT_EQ(1u, run.exitCode);
        EXPECT_EQ("", run.out);
        EXPECT_TRUE(Contains(run.err, "kestrovecfg set /user:NAME")) << run.err;
        EXPECT_FALSE(Contains(run.err, "hunter2")) << run.err;
        EXPECT_FALSE(KeyExists(SETTINGS_KEY));
    }
}

// A copy in a folder whose name the code page cannot hold (Cyrillic on a
// Western European Windows) works as any: the program's own path is no
// argument to be refused, and check /json answers as always.
TEST_F(Cfg, AFolderNamedOutsideTheCodePageIsNoArgument)
{
    const std::wstring folder = L"C:\\\u0414\u043C\u0438\u0442\u0440\u0438\u0439";    // "Дмитрий"
    const std::wstring copy = folder + L"\\kestrovecfg.exe";
    CreateDirectoryW(folder.c_str(), NULL);
    const std::string built = KestroveCfgPath();
    ASSERT_TRUE(CopyFileW(std::wstring(built.begin(), built.end()).c_str(), copy.c_str(), FALSE)) << GetLastError();

    CfgRun help = RunKestroveCfgWith("/?", "", false, copy);
    EXPECT_EQ(0u, help.exitCode) << help.err;
    EXPECT_TRUE(Contains(help.out, "kestrovecfg set /user:NAME"));
    CfgRun show = RunKestroveCfgWith("show", "", false, copy);
    EXPECT_EQ(2u, show.exitCode) << show.err;
    EXPECT_TRUE(Contains(show.out, "Settings: not set up\r\n")) << show.out;
    CfgRun json = RunKestroveCfgWith("check /json", "", false, copy);
    EXPECT_EQ(2u, json.exitCode) << json.err;
    EXPECT_EQ(0u, json.out.find("{\"willLogOn\":false,")) << json.out;
    EXPECT_EQ("", json.err);
    // An argument that the code page cannot hold is refused as before.
    CfgRun refused = RunKestroveCfgWith("set /user:\xD0\x94", "", false, copy);
    EXPECT_EQ(1u, refused.exitCode);
    EXPECT_FALSE(KeyExists(SETTINGS_KEY));

    DeleteFileW(copy.c_str());
    RemoveDirectoryW(folder.c_str());
}

TEST_F(Cfg, SetStoresExactlyWhatTheSetupWindowWould)
{
    static const struct
    {
        const char* args;
        const char* input;
        const char* password;
        Values stored;
    } cases[] = {
        { "set /user:alice /domain:CORP /delay:1500 /disable", "pa55 word\r\n", "pa55 word",
          StoredBySetup("alice", "CORP", "0", 1500) },
        { "set /user:bob", "one line\n", "one line", StoredBySetup("bob", "", "1", 0) },
        { "SET -USER:carol -Domain:HOME -ENABLE", "no line end", "no line end", StoredBySetup("carol", "HOME", "1", 0) },
        { "set \"/user:dave smith\" /delay:+7", "pw\r", "pw", StoredBySetup("dave smith", "", "1", 7) },
        { "set /user:erin /nopassword /disable /enable", NULL, "", StoredBySetup("erin", "", "1", 0) },
        { "set \"/user:   \" /domain:", "pw\n", "pw", StoredBySetup("   ", "", "1", 0) },
        { "set /user:frank /delay:2147483647", "pw\n", "pw", StoredBySetup("frank", "", "1", 2147483647) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        CleanRegistry();
        // An earlier key open to everyone gets the restricted DACL too.
        WriteValue(SETTINGS_KEY, "DefaultUserName", Sz("old"));

        CfgRun run = RunCfg(c.args, c.input);

        EXPECT_EQ(0u, run.exitCode) << run.err;
        EXPECT_EQ(SUCCESS_TEXT, run.out);
        EXPECT_EQ("", run.err);
        EXPECT_EQ(c.stored, StoredButPassword());
        RegValue password = ReadValues(SETTINGS_KEY)["DefaultPassword"];
        EXPECT_EQ(static_cast<DWORD>(REG_BINARY), password.type);
        if (*c.password == 0) {
            EXPECT_EQ("", password.data);
        } else {
            EXPECT_FALSE(Contains(password.data, c.password));
            EXPECT_EQ(c.password, Unprotect(password.data));
        }
        EXPECT_EQ(PROTECTED_DACL, Dacl(SETTINGS_KEY));
    }
}

TEST_F(Cfg, SetRefusesWhatTheSetupWindowRefusesAndStoresNothing)
{
    const std::string long500(500, 'x');
    static const struct
    {
        std::string args;
        const char* input;
        const char* message;
    } cases[] = {
        { "set /domain:CORP", "pw\n", "You must enter a user name" },
        { "set /user:", "pw\n", "You must enter a user name" },
        { "set /user:" + long500, "pw\n", "The user name must be shorter than 500 characters." },
        { "set /user:alice /domain:" + long500, "pw\n", "The domain must be shorter than 500 characters." },
        { "set /user:alice /delay:-1", "pw\n", "The delay must be 0 or more milliseconds." },
        { "set /user:alice /delay:abc", "pw\n", "Please enter a whole number." },
        { "set /user:alice /delay:12abc", "pw\n", "Please enter a whole number." },
        { "set /user:alice /delay:", "pw\n", "Please enter a whole number." },
        { "set /user:alice /delay:2147483648", "pw\n", "Please enter a whole number." },
        // The delay is looked at first, as in the setup window.
        { "set /delay:x", "pw\n", "Please enter a whole number." },
        { "set /user:alice", "", "no password on standard input (/nopassword stores an empty one)" },
        { "set /user:alice", "\r\n", "no password on standard input (/nopassword stores an empty one)" },
        { "set /user:alice", "first line\nsecond line\n",
          "the password on standard input is more than one line: a password holds no CR or LF" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.substr(0, 60));
        CfgRun run = RunCfg(c.args, c.input);
        EXPECT_EQ(1u, run.exitCode);
        EXPECT_EQ("", run.out);
        EXPECT_EQ(std::string("kestrovecfg: ") + c.message + "\r\n", run.err);
        EXPECT_FALSE(KeyExists(SETTINGS_PARENT_KEY));
    }
}

TEST_F(Cfg, ExitCodesTellWhatWentWrong)
{
    struct Case
    {
        const char* name;
        std::function<void()> prepare;
        std::string args;
        DWORD exitCode;
        const char* err;    // the start of what it says
    };
    auto settings = [] {
        WriteValues(SETTINGS_KEY, { { "DefaultUserName", Sz("gina") }, { "DefaultPassword", Binary("") } });
    };
    auto closed = [settings](const char* sddl) {
        return [settings, sddl] {
            settings();
            SetDacl(SETTINGS_KEY, sddl);
        };
    };
    const Case cases[] = {
        { "apply, never set up", [] {}, "apply", 2, "kestrovecfg: Error opening registry to read values, run setup." },
        { "apply, no user name", [] { WriteValue(SETTINGS_KEY, "DefaultDomain", Sz("CORP")); }, "apply", 2,
          "kestrovecfg: Error getting DefaultUserName registry values, run setup." },
        { "show, never set up", [] {}, "show", 2, "kestrovecfg: Kestrove is not set up" },
        { "set, the key read-only", closed("D:P(A;CI;KR;;;WD)"), "set /user:x /nopassword", 3,
          "kestrovecfg: cannot create or open the settings key HKLM\\Software\\Halvenmark\\Kestrove: " },
        { "show, the key closed", closed("D:P"), "show", 3, "kestrovecfg: cannot open the settings key: " },
        { "apply, the key closed", closed("D:P"), "apply", 3, "kestrovecfg: cannot open the settings key: " },
        // The logon values go; the settings key cannot be opened to follow.
        { "remove, the key read-only", closed("D:P(A;CI;KR;;;WD)"), "remove", 3,
          "kestrovecfg: cannot open the settings key: " },
        // A non-volatile key cannot be made under a volatile one.
        { "set, the parent volatile",
          [] {
              HKEY hKey = NULL;
              RegCreateKeyExA(HKEY_LOCAL_MACHINE, SETTINGS_PARENT_KEY, 0, NULL, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                              NULL, &hKey, NULL);
              RegCloseKey(hKey);
          },
          "set /user:x /nopassword", 4, "kestrovecfg: cannot create or open the settings key" },
        // Wine's secret store always fails; everything else is written.
        { "apply under Wine", settings, "apply", 4,
          "kestrovecfg: cannot store the password as the logon secret DefaultPassword: " },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CleanRegistry();
        c.prepare();
        CfgRun run = RunCfg(c.args, "");
        EXPECT_EQ(c.exitCode, run.exitCode) << run.err;
        EXPECT_EQ(0u, run.err.find(c.err)) << run.err;
        EXPECT_EQ(1, std::count(run.err.begin(), run.err.end(), '\n')) << "one failure, one line: " << run.err;
    }
}

TEST_F(Cfg, RoundTripWithTheSetupWindowAndNoPasswordInAnyOutput)
{
    const char* const password = "Kiosk-pass 42";
    g_outputs.clear();
    WriteValue(LOGON_KEY, "DefaultPassword", Sz("old plain text"));

    CfgRun set = RunCfg("set /user:kiosk /domain:EXAMPLE /delay:250", "Kiosk-pass 42\n");
    EXPECT_EQ(0u, set.exitCode) << set.err;

    // The setup window shows the same entries, and confirming them keeps the password.
    std::map<int, std::string> shown;
    ChildRun setup = RunKestrove("kestrove.exe setup", [&](HWND hDlg) {
        for (int nID : { IDC_USERNAME, IDC_DOMAIN, IDC_DELAY })
            shown[nID] = RemoteText(GetDlgItem(hDlg, nID));
        PostMessageA(GetDlgItem(hDlg, IDOK), BM_CLICK, 0, 0);
    });
    EXPECT_EQ(std::vector<std::string>{ "Kestrove has been successfully setup." }, setup.BoxTexts());
    EXPECT_EQ("kiosk", shown[IDC_USERNAME]);
    EXPECT_EQ("EXAMPLE", shown[IDC_DOMAIN]);
    EXPECT_EQ("250", shown[IDC_DELAY]);
    EXPECT_EQ(StoredBySetup("kiosk", "EXAMPLE", "1", 250), StoredButPassword());
    EXPECT_EQ(password, Unprotect(ReadValues(SETTINGS_KEY)["DefaultPassword"].data));

    // Wine cannot store the secret: apply says so, writes the rest, and the
    // plain text that may still be the working password stays.
    CfgRun apply = RunCfg("apply");
    EXPECT_EQ(4u, apply.exitCode);
    EXPECT_EQ("", apply.out);
    EXPECT_EQ(With(AppliedValues("kiosk", "EXAMPLE", "1"), "DefaultPassword", Sz("old plain text")),
              ProgramLogonValues());

    CfgRun show = RunCfg("show");
    EXPECT_EQ(0u, show.exitCode) << show.err;
    EXPECT_EQ("Settings: stored\r\n"
              "Settings.UserName: kiosk\r\n"
              "Settings.Password: protected\r\n"
              "Settings.Domain: EXAMPLE\r\n"
              "Settings.Enabled: yes\r\n"
              "Settings.Delay: 250\r\n"
              "Logon.DefaultUserName: kiosk\r\n"
              "Logon.DefaultDomain: EXAMPLE\r\n"
              "Logon.AutoAdminLogon: 1\r\n"
              "Logon.ForceKestrove: 1\r\n"
              "Logon.DontDisplayLastUserName: 0\r\n"
              "Logon.DefaultPassword: present, in plain text\r\n"
              "Logon.Secret: not set\r\n",
              show.out);
    EXPECT_EQ("", show.err);

    CfgRun remove = RunCfg("remove");
    EXPECT_EQ(0u, remove.exitCode) << remove.err;
    EXPECT_EQ("Automatic logon removed.\r\n", remove.out);
    EXPECT_EQ((Values{ { "DefaultUserName", Sz("kiosk") }, { "DefaultDomainName", Sz("EXAMPLE") } }),
              ProgramLogonValues());
    EXPECT_FALSE(KeyExists(SETTINGS_KEY));
    EXPECT_TRUE(KeyExists(SETTINGS_PARENT_KEY));

    CfgRun after = RunCfg("show");
    EXPECT_EQ(2u, after.exitCode);
    EXPECT_EQ(0u, after.out.find("Settings: not set up\r\nLogon.DefaultUserName: kiosk\r\n")) << after.out;

    for (const std::string& output : g_outputs) {
        EXPECT_FALSE(Contains(output, password)) << output;
        EXPECT_FALSE(Contains(output, "old plain text")) << output;
    }
}

// Check against the prefix's real registry and accounts, where Wine takes any
// logon, knows no account but its own user's, answers no password policy,
// and its secret store always fails: what the in-process tests cannot show
// is that the real keys and accounts are read and left alone.
TEST_F(Cfg, CheckSaysWhetherTheMachineWillLogOnAndChangesNothing)
{
    g_outputs.clear();
    CfgRun never = RunCfg("check");
    EXPECT_EQ(2u, never.exitCode);
    EXPECT_EQ("", never.out);
    EXPECT_EQ("kestrovecfg: Error opening registry to read values, run setup.\r\n", never.err);

    // The account that Wine runs as: the one it knows. No password: nothing
    // for the secret to hold, so nothing fails.
    const std::string me = WineUser();
    ASSERT_FALSE(me.empty());
    ASSERT_EQ(0u, RunCfg("set /user:" + me + " /nopassword").exitCode);
    RunCfg("apply");
    Values settingsBefore = ReadValues(SETTINGS_KEY);
    Values logonBefore = ReadValues(LOGON_KEY);
    CfgRun ok = RunCfg("check");
    EXPECT_EQ(0u, ok.exitCode) << ok.out << ok.err;
    EXPECT_EQ("", ok.err);
    EXPECT_EQ(0u, ok.out.find("ok AutoAdminLogon: is 1: automatic logon is on.\r\n"
                              "ok DefaultUserName: is " + me + ", the stored user name.\r\n"
                              "ok DefaultDomainName: is " + ComputerName() + ", the domain Windows logs on to.\r\n"
                              "warn DefaultPassword: the stored password is empty"))
        << ok.out;
    EXPECT_TRUE(Contains(ok.out, "\r\nok account: " + me + " is an account of this computer, enabled and not locked "
                                 "out.\r\nwarn account password: whether it expires is not known: this computer's "
                                 "maximum password age cannot be read: error 2140.\r\n"))
        << ok.out;
    EXPECT_TRUE(Contains(ok.out, "\r\nok settings key: only SYSTEM and Administrators have access to it.\r\n"
                                 "0 failed, 3 warnings: this machine logs on by itself at its next start.\r\n"))
        << ok.out;
    EXPECT_EQ(settingsBefore, ReadValues(SETTINGS_KEY));
    EXPECT_EQ(logonBefore, ReadValues(LOGON_KEY));
    EXPECT_EQ(PROTECTED_DACL, Dacl(SETTINGS_KEY));

    // A password that Wine's secret store could not take: Windows has none.
    ASSERT_EQ(0u, RunCfg("set /user:kiosk /domain:EXAMPLE", "Kiosk-pass 42\n").exitCode);
    RunCfg("apply");
    CfgRun fail = RunCfg("check");
    EXPECT_EQ(5u, fail.exitCode) << fail.out;
    EXPECT_TRUE(Contains(fail.out, "\r\nfail DefaultPassword: Windows has no password for the logon")) << fail.out;
    EXPECT_TRUE(Contains(fail.out, "\r\nok credentials: Windows takes EXAMPLE\\kiosk with the stored password.\r\n"));
    EXPECT_TRUE(Contains(fail.out, "\r\n1 failed, 0 warnings: this machine will not log on by itself.\r\n"));

    // Any other local account is one that Wine does not have.
    ASSERT_EQ(0u, RunCfg("set /user:kiosk", "Kiosk-pass 42\n").exitCode);
    CfgRun missing = RunCfg("check");
    EXPECT_EQ(5u, missing.exitCode) << missing.out;
    EXPECT_TRUE(Contains(missing.out, "\r\nfail account: there is no account kiosk on this computer: create it, or "
                                      "store the right user name with \"kestrovecfg set\".\r\n"))
        << missing.out;
    for (const std::string& output : g_outputs)
        EXPECT_FALSE(Contains(output, "Kiosk-pass")) << output;
}

// Wine's EvtQuery reads no log at all: check says so of each, for real, and
// takes the start as now less the time Windows has run; the next start's
// answer stays as it was.
TEST_F(Cfg, CheckSaysWhichOfWindowsLogsCannotBeRead)
{
    const std::string me = WineUser();
    ASSERT_EQ(0u, RunCfg("set /user:" + me + " /nopassword").exitCode);
    RunCfg("apply");
    // Wine 8.0's words for ERROR_CALL_NOT_IMPLEMENTED.
    const std::string notImplemented = "Call not implemented.";

    CfgRun text = RunCfg("check");
    EXPECT_EQ(0u, text.exitCode) << text.out;
    const std::string sums = "warnings: this machine logs on by itself at its next start.\r\n";
    const size_t end = text.out.find(sums);
    ASSERT_NE(std::string::npos, end) << text.out;
    const std::string line = text.out.substr(end + sums.size());
    EXPECT_EQ(0u, line.find("warn last start: whether " + me + " logged on automatically at the start at ")) << line;
    // Its cause in the system's words: no access denied, nothing to elevate.
    EXPECT_TRUE(Contains(line, " (the last full start) is not known: the Security log cannot be read here: "
                               + notImplemented + " Whether Kestrove ran is not known: the Application log cannot "
                               "be read: " + notImplemented + "\r\n"))
        << line;

    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    const ULONGLONG started = ((static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime)
        - GetTickCount64() * 10000;
    CfgRun json = RunCfg("check /json");
    EXPECT_EQ(0u, json.exitCode) << json.out;
    std::string unreadable = "\"unreadable\":[";
    for (const char* log : { "System", "Security", "Microsoft-Windows-Authentication User Interface/Operational",
                             "Application" })
        unreadable += std::string(unreadable.back() == '[' ? "" : ",") + "{\"log\":\"" + log + "\",\"error\":\""
            + notImplemented + "\"}";
    EXPECT_TRUE(Contains(json.out, unreadable + "]}")) << json.out;
    EXPECT_TRUE(Contains(json.out, "\"startRecorded\":false,\"kind\":null,\"resumed\":null,\"kestroveRun\":null,"
                                   "\"logon\":null,\"failure\":null"))
        << json.out;
    SYSTEMTIME st = {};
    const size_t at = json.out.find("\"start\":\"");
    ASSERT_NE(std::string::npos, at) << json.out;
    ASSERT_EQ(6, sscanf(json.out.c_str() + at + 9, "%hu-%hu-%huT%hu:%hu:%huZ", &st.wYear, &st.wMonth, &st.wDay,
                        &st.wHour, &st.wMinute, &st.wSecond));
    ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
    const long long seconds = static_cast<long long>(((static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime)
                                                     - started) / 10000000;
    EXPECT_LE(std::llabs(seconds), 2) << json.out;
}

namespace {

// Keys of Windows that a test plants in the prefix's registry: each goes
// again, with the first of its parents that was not there before.
class PlantedKeys
{
public:
    explicit PlantedKeys(const std::vector<std::string>& paths)
    {
        for (const std::string& path : paths) {
            size_t end = 0;
            do {
                end = path.find('\\', end + 1);
            } while (end != std::string::npos && KeyExists(path.substr(0, end).c_str()));
            EXPECT_FALSE(KeyExists(path.c_str())) << path << " was there before the test";
            m_made.push_back(path.substr(0, end));
        }
    }
    ~PlantedKeys()
    {
        for (const std::string& path : m_made)
            RegDeleteTreeA(HKEY_LOCAL_MACHINE, path.c_str());
    }

private:
    std::vector<std::string> m_made;
};

// As check /json writes a text.
std::string InJson(const std::string& text)
{
    std::string json;
    for (char c : text) {
        if (c == '"' || c == '\\')
            json += '\\';
        json += c;
    }
    return json;
}

}  // namespace

// What Windows itself does to an automatic logon, planted where Windows
// keeps it in the prefix's real registry: check names it in its text and
// its JSON, and fails.
TEST_F(Cfg, CheckFindsWhatWindowsItselfDoesToTheLogon)
{
    const std::string me = WineUser();
    ASSERT_FALSE(me.empty());
    const char* const passwordLess = "Software\\Microsoft\\Windows NT\\CurrentVersion\\PasswordLess\\Device";
    const char* const eas = "System\\CurrentControlSet\\Control\\EAS\\Policies";
    // Windows LAPS's Group Policy root, where its Group Policy writes it.
    const char* const laps = "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\LAPS";
    const struct
    {
        const char* key;
        std::vector<std::pair<const char*, RegValue>> values;
        std::string domain;     // of Wine's own account, which exists and takes any logon
        const char* id;
        const char* value;
        std::string text;
    } cases[] = {
        { passwordLess, { { "DevicePasswordLessBuildVersion", Dword(2) } }, "MicrosoftAccount", "passwordless",
          "DevicePasswordLessBuildVersion",
          "is 2: Windows takes no Microsoft account's password at sign-in, only Windows Hello: turn off \"only allow "
          "Windows Hello sign-in for Microsoft accounts on this device\" (Settings, Accounts, Sign-in options), or use "
          "a local account." },
        { eas, { { "DevicePasswordEnabled", Dword(1) }, { "MinDevicePasswordLength", Dword(6) } }, "", "eas-policies",
          "EAS\\Policies",
          "holds Exchange ActiveSync password rules (DevicePasswordEnabled, MinDevicePasswordLength), with which "
          "Windows does not log on automatically, by design; Intune's device password rules are one source: remove "
          "them, or exempt this device." },
        { laps, { { "AdministratorAccountName", Sz(me) }, { "BackupDirectory", Dword(2) } }, "", "laps", "LAPS",
          "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\LAPS, the LAPS policy in force, manages the "
          "stored account by its AdministratorAccountName: LAPS changes its password on its own schedule, and the "
          "stored one stops working: take the account out of that setting." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // No password: nothing for the secret to hold, so nothing else fails.
        ASSERT_EQ(0u, RunCfg("set /user:" + me + " /domain:" + c.domain + " /nopassword").exitCode);
        RunCfg("apply");
        const std::string line = std::string(c.value) + ": " + c.text;
        CfgRun before = RunCfg("check");
        EXPECT_EQ(0u, before.exitCode) << before.out;
        EXPECT_FALSE(Contains(before.out, line)) << before.out;
        {
            PlantedKeys planted({ c.key });
            for (const auto& value : c.values)
                WriteValue(c.key, value.first, value.second);

            CfgRun text = RunCfg("check");
            EXPECT_EQ(5u, text.exitCode) << text.out;
            EXPECT_TRUE(Contains(text.out, "\r\nfail " + line + "\r\n")) << text.out;
            EXPECT_TRUE(Contains(text.out, "\r\n1 failed, ")) << text.out;
            CfgRun json = RunCfg("check /json");
            EXPECT_EQ(5u, json.exitCode) << json.out;
            EXPECT_EQ(0u, json.out.find("{\"willLogOn\":false,")) << json.out;
            EXPECT_TRUE(Contains(json.out, std::string("{\"id\":\"") + c.id + "\",\"severity\":\"fail\",\"value\":\""
                                               + InJson(c.value) + "\",\"text\":\"" + InJson(c.text) + "\"}"))
                << json.out;
            EXPECT_TRUE(Contains(json.out, "\"failed\":1,")) << json.out;
        }
        EXPECT_EQ(0u, RunCfg("check").exitCode);
    }
}

// Windows LAPS reads only the first of its roots that holds a setting: the
// built check judges by that one, names it, and ignores a later root that
// names the account, until the first holds no setting.
TEST_F(Cfg, CheckJudgesByTheLapsPolicyInForceAlone)
{
    const std::string me = WineUser();
    ASSERT_FALSE(me.empty());
    const char* const csp = "Software\\Microsoft\\Policies\\LAPS";
    const char* const local = "Software\\Microsoft\\Windows\\CurrentVersion\\LAPS\\Config";
    ASSERT_EQ(0u, RunCfg("set /user:" + me + " /nopassword").exitCode);
    RunCfg("apply");
    PlantedKeys planted({ csp, local });
    WriteValue(local, "AdministratorAccountName", Sz(me));
    WriteValue(local, "BackupDirectory", Dword(2));
    WriteValue(csp, "AdministratorAccountName", Sz("lapsadmin"));
    WriteValue(csp, "BackupDirectory", Dword(1));

    CfgRun inForce = RunCfg("check");
    EXPECT_EQ(0u, inForce.exitCode) << inForce.out;
    EXPECT_TRUE(Contains(inForce.out, "\r\nok LAPS: HKLM\\Software\\Microsoft\\Policies\\LAPS, the LAPS policy in force "
                                      "(Windows reads no other), leaves the stored account alone.\r\n"))
        << inForce.out;

    ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeA(HKEY_LOCAL_MACHINE, csp));
    HKEY hKey = NULL;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, csp, 0, NULL, 0, KEY_WRITE, NULL, &hKey, NULL));
    RegCloseKey(hKey);
    CfgRun next = RunCfg("check /json");
    EXPECT_EQ(5u, next.exitCode) << next.out;
    EXPECT_TRUE(Contains(next.out, "{\"id\":\"laps\",\"severity\":\"fail\",\"value\":\"LAPS\",\"text\":\""
                                   "HKLM\\\\Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\LAPS\\\\Config, the LAPS "
                                   "policy in force, manages the stored account by its AdministratorAccountName:"))
        << next.out;
}

// What kestrovecfg could not write it has not said: a script reading its
// output must not take a cut-off answer for a whole one.
TEST_F(Cfg, OutputThatCannotBeWrittenEndsWithFour)
{
    SECURITY_ATTRIBUTES sa = { sizeof(sa), NULL, TRUE };
    HANDLE hOutRead = NULL, hOutWrite = NULL;
    ASSERT_TRUE(CreatePipe(&hOutRead, &hOutWrite, &sa, 0));
    CloseHandle(hOutRead);      // nobody reads: every write fails
    HANDLE hNull = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, 0, &sa, OPEN_EXISTING, 0, NULL);
    PROCESS_INFORMATION pi;
    const bool started = StartKestroveCfg("/?", hNull, hOutWrite, hNull, pi);
    CloseHandle(hOutWrite);
    CloseHandle(hNull);
    ASSERT_TRUE(started);
    const DWORD exitCode = WaitForKestroveCfg(pi, "/?");
    EXPECT_EQ(4u, exitCode);
}
