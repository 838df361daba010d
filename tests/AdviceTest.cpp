// check's advice, taken: for every finding that advises a step, a machine in
// the state that gets the advice, the step its words name taken (a
// kestrovecfg command, or the registry change the words spell out), and
// check asked again. The finding must be gone or have moved forward, and no
// finding that was ok before may turn warn or fail. A step outside Kestrove
// (Settings, Group Policy, Windows' kiosk configuration) is held to the
// documented setting's name in the words, and where the registry holds that
// setting, the change is made as Windows would make it.

#include "ManagedSupport.h"

#include <map>

#include <ntstatus.h>
#include <set>

namespace {

const char* const PASSWORD = "Pa55 word";
const char* const POLICY_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";
const char* const PASSWORDLESS_KEY = "Software\\Microsoft\\Windows NT\\CurrentVersion\\PasswordLess\\Device";
const char* const EAS_KEY = "System\\CurrentControlSet\\Control\\EAS\\Policies";
const char* const LAPS_GROUP_POLICY = "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\LAPS";
const char* const KIOSK_CONFIG =
    "Software\\Microsoft\\Windows\\AssignedAccessConfiguration\\Configs\\S-1-5-21-1000-2000-3000-1005";
const char* const CURRENT_VERSION_KEY = "Software\\Microsoft\\Windows NT\\CurrentVersion";
const DWORD DAY = 24 * 60 * 60;

using Change = std::function<void(RegistrySandbox&, RegistryApiRecorder&)>;

struct Said
{
    std::string severity;
    std::string text;
};

// check /json's findings by their id. Its texts are JSON strings: of their
// escapes only \" and \\ matter to what is compared here.
std::map<std::string, Said> FindingsOf(const std::string& json)
{
    std::map<std::string, Said> findings;
    auto field = [&json](size_t& at, const char* name) {
        std::string text;
        at = json.find(std::string("\"") + name + "\":\"", at);
        if (at == std::string::npos)
            return text;
        for (at += strlen(name) + 4; at < json.size() && json[at] != '"'; at++) {
            if (json[at] == '\\')
                at++;
            text += json[at];
        }
        return text;
    };
    size_t at = json.find("\"findings\":[");
    while (at != std::string::npos) {
        size_t next = json.find("{\"id\":\"", at);
        if (next == std::string::npos || next > json.find("],\"failed\"", at))
            break;
        at = next;
        std::string id = field(at, "id");
        Said said;
        said.severity = field(at, "severity");
        field(at, "value");
        said.text = field(at, "text");
        findings[id] = said;
    }
    return findings;
}

int Rank(const std::string& severity)
{
    return severity == "ok" ? 0 : severity == "warn" ? 1 : 2;
}

struct Advice
{
    const char* label;
    Change state;           // after a working set-up, applied
    const char* id;         // the finding that advises
    const char* severity;
    std::string line;       // the start of its sentence, after the value's name
    Change step;            // the step the words name
    std::string after;      // the start of its sentence after the step; "" when it is gone or ok
    const char* named = NULL;   // a step outside Kestrove: the setting's name the words hold
    const char* domain = "";
};

CommandRun Remove(const char* option)
{
    return RunCommand([option] {
        std::string arg = option;
        char* argv[] = { &arg[0] };
        return RunRemove(1, argv);
    });
}

Change Both(const Change& first, const Change& second)
{
    return [=](RegistrySandbox& r, RegistryApiRecorder& a) {
        first(r, a);
        second(r, a);
    };
}

Change Applied()
{
    return [](RegistrySandbox&, RegistryApiRecorder&) { EXPECT_EQ(0, Apply().exitCode); };
}

// A person's set with the account's password, and its apply.
Change Stored(std::vector<std::string> args = { "/user:alice" })
{
    return [=](RegistrySandbox&, RegistryApiRecorder&) {
        CommandRun set = Set(args, std::string(PASSWORD) + "\n");
        EXPECT_EQ(0, set.exitCode) << set.err;
        EXPECT_EQ(0, Apply().exitCode);
    };
}

Change Managed(std::vector<std::string> args = {})
{
    return [=](RegistrySandbox&, RegistryApiRecorder&) {
        std::vector<std::string> all = { "/user:alice", "/managed" };
        all.insert(all.end(), args.begin(), args.end());
        CommandRun set = Set(all);
        EXPECT_EQ(0, set.exitCode) << set.err;
    };
}

Change Rotated()
{
    return [](RegistrySandbox&, RegistryApiRecorder&) {
        CommandRun rotate = Rotate();
        EXPECT_EQ(0, rotate.exitCode) << rotate.err;
    };
}

ULONGLONG Now()
{
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// The nightly task "Kestrove rotate" as Task Scheduler gives it.
Change Task(const wchar_t* arguments, BOOL enabled = TRUE)
{
    return [=](RegistrySandbox&, RegistryApiRecorder& a) {
        a.scheduledTask = { ERROR_SUCCESS, enabled, TRUE, L"", L"C:\\Program Files\\Kestrove\\kestrovecfg.exe" };
        lstrcpyW(a.scheduledTask.wszArguments, arguments);
    };
}

Change Unreadable()
{
    return [](RegistrySandbox& r, RegistryApiRecorder&) {
        r.SetBytes(SETTINGS_KEY, "DefaultPassword", REG_BINARY, "not protected data");
    };
}

Change Value(const char* key, const char* name, const char* text)
{
    return [=](RegistrySandbox& r, RegistryApiRecorder&) { r.SetString(key, name, text); };
}

Change Number(const char* key, const char* name, DWORD number)
{
    return [=](RegistrySandbox& r, RegistryApiRecorder&) { r.SetDword(key, name, number); };
}

Change Deleted(const char* key, const char* name)
{
    return [=](RegistrySandbox& r, RegistryApiRecorder&) { r.Delete(key, name); };
}

Change Account(DWORD flags, DWORD age = 0)
{
    return [=](RegistrySandbox&, RegistryApiRecorder& a) {
        a.accounts[L"alice"].flags = flags;
        a.accounts[L"alice"].passwordAge = age;
    };
}

Change MaximumAge(DWORD maximum)
{
    return [=](RegistrySandbox&, RegistryApiRecorder& a) { a.maxPasswordAge = maximum; };
}

// Windows' own kiosk configured for its account kioskUser0 (RID 1005), and
// the logon key as it writes it for its automatic logon.
Change WindowsKiosk()
{
    return [](RegistrySandbox& r, RegistryApiRecorder& a) {
        a.accounts[L"kioskUser0"].rid = 1005;
        a.accounts[L"kioskUser0"].password = L"Kiosk's own 1";
        r.CreateKey(KIOSK_CONFIG);
        r.SetDword(LOGON_KEY, "AutoAdminLogon", 1);
        r.SetString(LOGON_KEY, "DefaultUserName", "kioskUser0");
        r.SetString(LOGON_KEY, "DefaultDomainName", ".");
        a.heldSecret = L"Kiosk's own 1";
    };
}

std::vector<Advice> Advices()
{
    return {
        // The logon key, which "kestrovecfg apply" writes.
        { "automatic logon off in the logon key", Value(LOGON_KEY, "AutoAdminLogon", "0"), "auto-admin-logon", "fail",
          "is not the text 1: the settings are not applied: run \"kestrovecfg apply\".", Applied(), "is 1" },
        { "switched off in the settings", Stored({ "/user:alice", "/disable" }), "auto-admin-logon", "fail",
          "is not the text 1: automatic logon is switched off in the settings: run \"kestrovecfg set /enable\", then",
          Stored({ "/user:alice", "/enable" }), "is 1" },
        { "a managed account switched off", Both(Managed({ "/disable" }), Applied()), "auto-admin-logon", "fail",
          "is not the text 1: automatic logon is switched off in the settings: run \"kestrovecfg set /user:alice "
          "/managed /enable\".",
          Managed({ "/enable" }), "is 1" },
        { "AutoAdminLogon the number 1", Number(LOGON_KEY, "AutoAdminLogon", 1), "auto-admin-logon", "warn",
          "is 1 as a REG_DWORD, which Microsoft documents both ways", Applied(), "is 1" },
        { "another user", Value(LOGON_KEY, "DefaultUserName", "bob"), "user-name", "fail",
          "is missing or not the stored user name alice: Windows would log on another account: run \"kestrovecfg "
          "apply\".",
          Applied(), "is alice" },
        { "another user, and the stored password unreadable", Both(Value(LOGON_KEY, "DefaultUserName", "bob"), Unreadable()),
          "user-name", "fail",
          "is missing or not the stored user name alice: Windows would log on another account, and the stored password "
          "cannot be read, which an apply needs: store it again with \"kestrovecfg set\", then run",
          Stored(), "is alice" },
        { "a managed account's user missing, its password unreadable",
          Both(Managed(), Both(Value(LOGON_KEY, "DefaultUserName", "bob"), Unreadable())), "user-name", "fail",
          "is missing or not the stored user name alice: Windows would log on another account, and the stored password "
          "cannot be read, which an apply needs: run \"kestrovecfg set /user:alice /managed\"",
          Managed(), "is alice" },
        { "another domain", Value(LOGON_KEY, "DefaultDomainName", "ELSEWHERE"), "domain-name", "fail",
          "is missing or not CORP: Windows would look for the account elsewhere: run \"kestrovecfg apply\".", Applied(),
          "is CORP", NULL, "CORP" },
        { "another password in the secret", [](RegistrySandbox&, RegistryApiRecorder& a) { a.heldSecret = L"older"; },
          "password", "fail", "the logon secret holds another password than the stored one: run \"kestrovecfg apply\".",
          Applied(), "the logon secret holds the stored password." },
        { "no password for Windows", [](RegistrySandbox&, RegistryApiRecorder& a) { a.secretHeld = false; }, "password",
          "fail", "Windows has no password for the logon, neither the logon secret nor a plain text: run", Applied(),
          "the logon secret holds the stored password." },
        { "no password for Windows, and the stored one unreadable",
          Both([](RegistrySandbox&, RegistryApiRecorder& a) { a.secretHeld = false; }, Unreadable()), "password", "fail",
          "Windows has no password for the logon, neither the logon secret nor a plain text, and the stored password "
          "cannot be read, which an apply needs: store it again with \"kestrovecfg set\"",
          Stored(), "the logon secret holds the stored password." },
        { "a plain-text password left", Value(LOGON_KEY, "DefaultPassword", "Pa55 word"), "plain-text-password", "warn",
          "a plain-text password is in the logon key, where every user of this machine can read it: run \"kestrovecfg "
          "apply\".",
          Applied(), "" },
        // The registry changes the words spell out.
        { "no logons left", Number(LOGON_KEY, "AutoLogonCount", 0), "auto-logon-count", "fail",
          "is 0: no automatic logons are left: delete the value (reg delete",
          Both(Deleted(LOGON_KEY, "AutoLogonCount"), Applied()), "is not set" },
        { "a count of another type", Value(LOGON_KEY, "AutoLogonCount", "2"), "auto-logon-count", "warn",
          "is not a REG_DWORD, so it counts nothing: delete it.", Deleted(LOGON_KEY, "AutoLogonCount"), "is not set" },
        { "a legal notice", Value(LOGON_KEY, "LegalNoticeCaption", "Notice"), "legal-notice-caption", "fail",
          "is not empty: the start waits at the legal notice until someone presses OK: empty it",
          Value(LOGON_KEY, "LegalNoticeCaption", ""), "is not set or empty" },
        { "a legal notice by policy", Value(POLICY_KEY, "legalnoticetext", "Notice"), "policy-legal-notice-text", "fail",
          "is not empty: the start waits at the legal notice until someone presses OK: empty it, or take the policy",
          Deleted(POLICY_KEY, "legalnoticetext"), "is not set or empty" },
        // The account and its password.
        { "a wrong password stored",
          [](RegistrySandbox&, RegistryApiRecorder& a) { a.accounts[L"alice"].password = L"Pa55 word, new"; },
          "credentials", "fail",
          "Windows refuses the stored account and password: the user name or the password is wrong, or there is no "
          "such account: store the right password with \"kestrovecfg set\".",
          [](RegistrySandbox&, RegistryApiRecorder&) {
              EXPECT_EQ(0, Set({ "/user:alice", "/domain:CORP" }, "Pa55 word, new\n").exitCode);
              EXPECT_EQ(0, Apply().exitCode);
          },
          "Windows takes", NULL, "CORP" },
        { "a stored password that cannot be read", Unreadable(), "credentials", "fail",
          "the stored password (DefaultPassword in the settings key) was protected on another machine or damaged, and "
          "cannot be unprotected here: store it again with \"kestrovecfg set\".",
          Stored(), "Windows takes" },
        { "a managed account's password that cannot be read", Both(Managed(), Unreadable()), "credentials", "fail",
          "the stored password cannot be read here: run \"kestrovecfg set /user:alice /managed\", which makes a new "
          "one.",
          Managed(), "Windows takes" },
        { "a managed account's password changed by hand",
          Both(Managed(), [](RegistrySandbox&, RegistryApiRecorder& a) { a.accounts[L"alice"].password = L"by hand 1"; }),
          "credentials", "fail",
          "Windows refuses the stored account and password: the password is wrong (someone changed it by hand): run "
          "\"kestrovecfg rotate\".",
          Rotated(), "Windows takes" },
        { "the same, its managed finding",
          Both(Managed(), [](RegistrySandbox&, RegistryApiRecorder& a) { a.accounts[L"alice"].password = L"by hand 1"; }),
          "managed", "fail", "the account refuses the stored password (someone changed it by hand): run \"kestrovecfg "
          "rotate\"",
          Rotated(), "managed by Kestrove" },
        { "a managed account's password expired", Both(Managed(), Both(Account(UF_SCRIPT, 50 * DAY), MaximumAge(42 * DAY))),
          "account-expires", "fail", "expired on ", Rotated(), "expires on " },
        { "a managed account's password expiring soon",
          Both(Managed(), Both(Account(UF_SCRIPT, 37 * DAY), MaximumAge(42 * DAY))), "account-expires", "warn",
          "expires on ", Rotated(), "expires on " },
        { "a person's password expired", Both(Account(UF_SCRIPT, 50 * DAY), MaximumAge(42 * DAY)), "account-expires",
          "fail", "expired on ",
          [](RegistrySandbox& r, RegistryApiRecorder& a) {
              // "give it one": the account's new password, as its owner sets it.
              a.accounts[L"alice"].password = L"Pa55 word";
              a.accounts[L"alice"].passwordAge = 0;
              Stored()(r, a);
          },
          "expires on " },
        { "no such account, a managed one", Both(Managed(), [](RegistrySandbox&, RegistryApiRecorder& a) {
              a.accounts.erase(L"alice");
          }),
          "account", "fail",
          "there is no account alice on this computer: \"kestrovecfg set /user:alice /managed\" makes it.", Managed(),
          "alice is an account of this computer" },
        { "no such account, a person's", [](RegistrySandbox&, RegistryApiRecorder& a) { a.accounts.erase(L"alice"); },
          "account", "fail", "there is no account alice on this computer: create it",
          [](RegistrySandbox&, RegistryApiRecorder& a) {
              a.accounts[L"alice"].password = L"Pa55 word";
              a.accounts[L"alice"].flags = UF_DONT_EXPIRE_PASSWD;
          },
          "alice is an account of this computer" },
        { "a disabled account", Account(UF_ACCOUNTDISABLE | UF_DONT_EXPIRE_PASSWD), "account", "fail",
          "alice is disabled, and Windows logs no one on with it: enable the account.",
          Account(UF_DONT_EXPIRE_PASSWD), "alice is an account of this computer" },
        { "a locked-out account", Account(UF_LOCKOUT | UF_DONT_EXPIRE_PASSWD), "account", "fail",
          "alice is locked out after too many wrong passwords: unlock the account", Account(UF_DONT_EXPIRE_PASSWD),
          "alice is an account of this computer" },
        // A managed account and its nightly task.
        { "a managed account's rotation overdue",
          Both(Managed(), Both(Task(L"rotate /olderthan:30"), [](RegistrySandbox& r, RegistryApiRecorder&) {
              ULONGLONG when = Now() - 40ULL * DAY * 10000000;
              r.SetBytes(SETTINGS_KEY, "PasswordLastSet", REG_QWORD, std::string(reinterpret_cast<char*>(&when), 8));
          })),
          "managed", "warn", "managed by Kestrove, but rotation overdue since ", Rotated(), "managed by Kestrove, its "
          "password set on" },
        { "a managed account's change cut off, its note unreadable",
          Both(Managed(), [](RegistrySandbox& r, RegistryApiRecorder& a) {
              r.SetBytes(SETTINGS_KEY, "PendingChange", REG_BINARY, "not protected data");
              a.accounts[L"alice"].password = L"by hand 1";
          }),
          "managed", "warn", "a change of its password was cut off, and its note cannot be read", Managed(),
          "managed by Kestrove, its password set on" },
        { "a managed account without its nightly task", Managed(), "rotation-task", "warn",
          "is missing, so nothing gives the managed account a new password: make the nightly task",
          Task(L"rotate /olderthan:30"), "is there and enabled", "nightly task" },
        { "a managed account's nightly task disabled", Both(Managed(), Task(L"rotate", FALSE)), "rotation-task", "warn",
          "is disabled, so nothing gives the managed account a new password: enable it.", Task(L"rotate"),
          "is there and enabled" },
        { "the logon secret unreadable here",
          [](RegistrySandbox&, RegistryApiRecorder& a) { a.faults.push_back({ "LsaRetrievePrivateData", "", STATUS_ACCESS_DENIED }); },
          "password", "warn", "the logon secret cannot be read here", [](RegistrySandbox&, RegistryApiRecorder& a) {
              // Run elevated or as SYSTEM: the secret can be read.
              a.faults.clear();
          },
          "the logon secret holds the stored password.", "elevated or as SYSTEM" },
        { "the settings key open to users",
          [](RegistrySandbox& r, RegistryApiRecorder&) {
              r.SetSecurity(SETTINGS_KEY, "D:P(A;CI;KA;;;SY)(A;CI;KA;;;BA)(A;CI;KR;;;BU)");
          },
          "settings-key", "warn", "grants access to others than SYSTEM and Administrators, who may read the password: run "
          "\"kestrovecfg set\" again",
          Stored(), "only SYSTEM and Administrators" },
        { "a managed account's settings key open to users",
          Both(Managed(), [](RegistrySandbox& r, RegistryApiRecorder&) {
              r.SetSecurity(SETTINGS_KEY, "D:P(A;CI;KA;;;SY)(A;CI;KA;;;BA)(A;CI;KR;;;BU)");
          }),
          "settings-key", "warn", "grants access to others than SYSTEM and Administrators, who may read the password: run "
          "\"kestrovecfg rotate\"",
          Rotated(), "only SYSTEM and Administrators" },
        // What Windows itself does, its documented settings named.
        { "Windows Hello only, a Microsoft account", Number(PASSWORDLESS_KEY, "DevicePasswordLessBuildVersion", 2),
          "passwordless", "fail", "is 2: Windows takes no Microsoft account's password at sign-in",
          Number(PASSWORDLESS_KEY, "DevicePasswordLessBuildVersion", 0), "is not 2",
          "only allow Windows Hello sign-in for Microsoft accounts on this device", "MicrosoftAccount" },
        { "Exchange ActiveSync password rules", Number(EAS_KEY, "DevicePasswordEnabled", 1), "eas-policies", "fail",
          "holds Exchange ActiveSync password rules (DevicePasswordEnabled)",
          [](RegistrySandbox& r, RegistryApiRecorder&) { r.Delete(EAS_KEY, "DevicePasswordEnabled"); },
          "holds no Exchange ActiveSync password rules", "Exchange ActiveSync" },
        { "an Entra ID account", [](RegistrySandbox&, RegistryApiRecorder&) {}, "entra-account", "fail",
          "AzureAD\\alice is an Entra ID account, which the logon key cannot log on: use a local account (\"kestrovecfg "
          "set /managed\" makes one).",
          [](RegistrySandbox&, RegistryApiRecorder&) { EXPECT_EQ(0, Set({ "/user:alice", "/managed" }).exitCode); },
          "alice is not an Entra ID account", NULL, "AzureAD" },
        { "LAPS names the stored account", Both(Number(LAPS_GROUP_POLICY, "BackupDirectory", 2),
                                                 Value(LAPS_GROUP_POLICY, "AdministratorAccountName", "alice")),
          "laps", "fail", "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\LAPS, the LAPS policy in force, "
          "manages the stored account by its AdministratorAccountName",
          Value(LAPS_GROUP_POLICY, "AdministratorAccountName", "lapsadmin"), "HKLM", "AdministratorAccountName" },
        { "LAPS manages the stored account by automatic account management, on build 26100",
          Both(Value(CURRENT_VERSION_KEY, "CurrentBuildNumber", "26100"),
               Both(Number(LAPS_GROUP_POLICY, "BackupDirectory", 2),
                    Both(Number(LAPS_GROUP_POLICY, "AutomaticAccountManagementEnabled", 1),
                         Value(LAPS_GROUP_POLICY, "AutomaticAccountManagementNameOrPrefix", "alice")))),
          "laps", "fail", "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\LAPS, the LAPS policy in force, "
          "manages the stored account by its AutomaticAccountManagementNameOrPrefix",
          Value(LAPS_GROUP_POLICY, "AutomaticAccountManagementNameOrPrefix", "WLapsAdmin"), "HKLM",
          "AutomaticAccountManagementNameOrPrefix" },
        { "LAPS off, but naming the stored account", Value(LAPS_GROUP_POLICY, "AdministratorAccountName", "alice"),
          "laps", "warn", "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\LAPS, the LAPS policy in force, is "
          "off, but once on it manages the stored account by its AdministratorAccountName",
          Value(LAPS_GROUP_POLICY, "AdministratorAccountName", "lapsadmin"), "HKLM", "AdministratorAccountName" },
        // Windows' own kiosk: either owner kept, never both lost.
        { "Windows' own kiosk owns the logon key: kept", WindowsKiosk(), "assigned-access", "warn",
          "logs kioskUser0 on automatically",
          [](RegistrySandbox&, RegistryApiRecorder&) { EXPECT_EQ(0, Remove("/keeplogon").exitCode); },
          "logs kioskUser0 on automatically (its configuration for the account the logon key names), and Kestrove has "
          "no settings here: the kiosk owns the logon." },
        { "Windows' own kiosk owns the logon key: Kestrove's instead", WindowsKiosk(), "assigned-access", "warn",
          "logs kioskUser0 on automatically",
          [](RegistrySandbox&, RegistryApiRecorder&) {
              // The configuration without its automatic logon, as Windows
              // applies it: no configuration for its account.
              RegDeleteTreeA(HKEY_LOCAL_MACHINE, KIOSK_CONFIG);
              EXPECT_EQ(0, Apply().exitCode);
          },
          "has no configuration for the account the logon key logs on", "AutoLogonAccount" },
        { "the kiosk's logon key findings", WindowsKiosk(), "user-name", "warn",
          "is missing or not the stored user name alice: Windows would log on another account: Windows' own kiosk "
          "wrote it for kioskUser0 (see Assigned Access).",
          [](RegistrySandbox&, RegistryApiRecorder&) { EXPECT_EQ(0, Remove("/keeplogon").exitCode); }, "" },
        { "Shift skips the logon", [](RegistrySandbox&, RegistryApiRecorder&) {}, "shift-override", "ok",
          "is not the text 1: holding Shift at start-up skips the automatic logon, a way out of a kiosk; the text 1 "
          "closes it.",
          Value(LOGON_KEY, "IgnoreShiftOverride", "1"), "is 1" },
    };
}

class Advise : public ManagedTest
{
};

}  // namespace

TEST_F(Advise, EveryAdviceTakenMovesTheFindingOnAndBreaksNothing)
{
    for (const Advice& advice : Advices()) {
        SCOPED_TRACE(advice.label);
        Fresh();
        RegistryApiRecorder& a = *api;
        a.accounts[L"alice"].password = L"Pa55 word";
        a.accounts[L"alice"].flags = UF_DONT_EXPIRE_PASSWD;
        ASSERT_EQ(0, Set({ "/user:alice", std::string("/domain:") + advice.domain }, std::string(PASSWORD) + "\n").exitCode);
        ASSERT_EQ(0, Apply().exitCode);
        advice.state(registry, a);

        CommandRun before = CheckJson();
        std::map<std::string, Said> was = FindingsOf(before.out);
        ASSERT_EQ(1u, was.count(advice.id)) << before.out;
        EXPECT_EQ(advice.severity, was[advice.id].severity) << was[advice.id].text;
        EXPECT_EQ(advice.line, was[advice.id].text.substr(0, advice.line.size()));
        if (advice.named != NULL)
            EXPECT_TRUE(Contains(was[advice.id].text, advice.named)) << was[advice.id].text;
        // Kestrove's own value of the logon key aside, which Windows never reads.
        KeySnapshot logon = registry.Snapshot(LOGON_KEY);
        logon.values.erase("ForceKestrove");
        const std::wstring secret = a.heldSecret;

        advice.step(registry, a);
        CommandRun after = CheckJson();
        std::map<std::string, Said> now = FindingsOf(after.out);
        if (advice.after.empty()) {
            EXPECT_TRUE(now.count(advice.id) == 0 || now[advice.id].severity == "ok") << after.out;
        } else {
            ASSERT_EQ(1u, now.count(advice.id)) << after.out;
            EXPECT_EQ(advice.after, now[advice.id].text.substr(0, advice.after.size()));
            EXPECT_LT(Rank(now[advice.id].severity), Rank(was[advice.id].severity) + (advice.severity[0] == 'o'));
        }
        for (const auto& found : was) {
            if (found.second.severity == "ok" && now.count(found.first) == 1)
                EXPECT_EQ("ok", now[found.first].severity) << found.first << ": " << now[found.first].text;
        }
        if (before.exitCode == 0)
            EXPECT_EQ(0, after.exitCode) << after.out;
        // Keeping Windows' own kiosk keeps its automatic logon as it was.
        if (Contains(advice.label, "kept") || Contains(advice.label, "kiosk's logon key")) {
            EXPECT_TRUE(logon == registry.Snapshot(LOGON_KEY));
            EXPECT_EQ(secret, a.heldSecret);
            EXPECT_TRUE(a.secretHeld);
        }
    }
}

// remove /keeplogon, for Windows' own kiosk: Kestrove's settings and its
// tasks go, the logon key (but Kestrove's own ForceKestrove) and the logon
// secret stay as the kiosk wrote them, whatever call it is stopped at; a
// task that cannot be deleted is said, and all else is done.
TEST_F(Advise, KeepLogonTakesOnlyKestroveAwayWhereverItStops)
{
    const std::wstring tasks[] = { L"Kestrove", L"Kestrove at shutdown", L"Kestrove rotate" };
    auto kiosk = [&](RegistryApiRecorder& a) {
        a.accounts[L"alice"].password = L"Pa55 word";
        ASSERT_EQ(0, Set({ "/user:alice", "/domain:CORP" }, "Pa55 word\n").exitCode);
        ASSERT_EQ(0, Apply().exitCode);
        registry.SetDword(LOGON_KEY, "AutoAdminLogon", 1);
        registry.SetString(LOGON_KEY, "DefaultUserName", "kioskUser0");
        registry.SetString(LOGON_KEY, "DefaultDomainName", ".");
        a.heldSecret = L"the kiosk's own";
        a.tasks.insert(std::begin(tasks), std::end(tasks));
        a.events.clear();
        a.secrets.clear();
    };
    auto keepLogon = [] {
        return RunCommand([] {
            char option[] = "/keeplogon";
            char* argv[] = { option };
            return RunRemove(1, argv);
        });
    };
    // The logon key as the kiosk left it, Kestrove's own value aside.
    auto asTheKioskWroteIt = [this](RegistryApiRecorder& a, const KeySnapshot& kept) {
        KeySnapshot now = registry.Snapshot(LOGON_KEY);
        now.values.erase("ForceKestrove");
        EXPECT_TRUE(kept == now);
        EXPECT_TRUE(a.secretHeld);
        EXPECT_EQ(L"the kiosk's own", a.heldSecret);
    };
    {
        Fresh();
        RegistryApiRecorder& a = *api;
        kiosk(a);
        KeySnapshot kept = registry.Snapshot(LOGON_KEY);
        kept.values.erase("ForceKestrove");
        CommandRun run = keepLogon();
        EXPECT_EQ(0, run.exitCode) << run.err;
        EXPECT_EQ("Kestrove is off this machine; the automatic logon is kept as it was.\r\n", run.out);
        EXPECT_FALSE(registry.KeyExists(SETTINGS_KEY));
        EXPECT_FALSE(registry.Get(LOGON_KEY, "ForceKestrove").exists);
        asTheKioskWroteIt(a, kept);
        EXPECT_TRUE(a.secrets.empty());
        EXPECT_TRUE(a.tasks.empty());
        ASSERT_EQ(1u, a.events.size());
        EXPECT_EQ(0x40000400u, a.events[0].id);         // 1024, information
    }
    {
        SCOPED_TRACE("a task that cannot be deleted");
        Fresh();
        RegistryApiRecorder& a = *api;
        kiosk(a);
        a.faults.push_back({ "DeleteScheduledTask", "Kestrove at shutdown", ERROR_ACCESS_DENIED });
        CommandRun run = keepLogon();
        EXPECT_EQ(3, run.exitCode);
        EXPECT_EQ("kestrovecfg: cannot delete the task \"Kestrove at shutdown\" of Task Scheduler: "
                      + SystemText(ERROR_ACCESS_DENIED) + "\r\n",
                  run.err);
        EXPECT_FALSE(registry.KeyExists(SETTINGS_KEY));
        EXPECT_EQ((std::set<std::wstring>{ L"Kestrove at shutdown" }), a.tasks);
        ASSERT_EQ(1u, a.events.size());
        EXPECT_EQ(0x80000401u, a.events[0].id);         // 1025, a warning
        ASSERT_EQ(2u, a.events[0].strings.size());
        EXPECT_EQ(L"the task \"Kestrove at shutdown\" cannot be deleted", a.events[0].strings[0]);
    }
    {
        SCOPED_TRACE("the logon key read-only: nothing at all");
        Fresh();
        RegistryApiRecorder& a = *api;
        kiosk(a);
        registry.DenyWrite(LOGON_KEY);
        EXPECT_EQ(3, keepLogon().exitCode);
        EXPECT_TRUE(registry.KeyExists(SETTINGS_KEY));
        EXPECT_EQ(3u, a.tasks.size());
    }
    // Stopped after each of its calls: the kiosk's logon is never touched,
    // and the same command again ends the work.
    for (size_t n = 1;; n++) {
        SCOPED_TRACE("stopped after call " + std::to_string(n));
        Fresh();
        RegistryApiRecorder& a = *api;
        kiosk(a);
        KeySnapshot kept = registry.Snapshot(LOGON_KEY);
        kept.values.erase("ForceKestrove");
        const size_t before = a.log.size();
        a.stopAfter = before + n;
        keepLogon();
        const bool whole = a.log.size() < before + n;
        a.stopAfter = 0;
        asTheKioskWroteIt(a, kept);
        EXPECT_EQ(0, keepLogon().exitCode);
        EXPECT_FALSE(registry.KeyExists(SETTINGS_KEY));
        EXPECT_TRUE(a.tasks.empty());
        asTheKioskWroteIt(a, kept);
        if (whole || n > 60)
            break;
    }
}

