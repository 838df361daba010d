// check in this process, over a table of machine states: the account's own
// state, every refusal of LogonUserW, every finding that stops the logon and
// every road on which check cannot look. Each state is checked in both
// forms; every state's text, JSON and exit code are written as a sample
// (WriteCheckSample), for the JSON to be read by a real parser and held to
// the schema (tests/check_json_test.py).

#include "CommandSupport.h"

#include "../registry/LogonState.h"

#include <ctime>

namespace {

const char* const PASSWORD = "Pa55 word";
const char* const POLICY_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";
const char* const PASSWORDLESS_KEY = "Software\\Microsoft\\Windows NT\\CurrentVersion\\PasswordLess\\Device";
const char* const EAS_KEY = "System\\CurrentControlSet\\Control\\EAS\\Policies";
// Windows LAPS's four policy roots, in the order Windows reads them.
const char* const LAPS_CSP = "Software\\Microsoft\\Policies\\LAPS";
const char* const LAPS_GROUP_POLICY = "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\LAPS";
const char* const LAPS_LOCAL = "Software\\Microsoft\\Windows\\CurrentVersion\\LAPS\\Config";
const char* const LAPS_LEGACY = "Software\\Policies\\Microsoft Services\\AdmPwd";
const char* const ASSIGNED_ACCESS_KEY = "Software\\Microsoft\\Windows\\AssignedAccessConfiguration";
// The LAPS policy of Group Policy, as its lines name it.
const std::string GROUP_POLICY_LAPS =
    "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\LAPS, the LAPS policy in force";
// Its configuration for the account of RID 1005 (below).
const char* const KIOSK_CONFIG_KEY =
    "Software\\Microsoft\\Windows\\AssignedAccessConfiguration\\Configs\\S-1-5-21-1000-2000-3000-1005";
const char* const JOIN_INFO_KEY = "System\\CurrentControlSet\\Control\\CloudDomainJoin\\JoinInfo";
const char* const CURRENT_VERSION_KEY = "Software\\Microsoft\\Windows NT\\CurrentVersion";
const DWORD DAY = 24 * 60 * 60;

using Prepare = std::function<void(RegistrySandbox&, RegistryApiRecorder&)>;

struct State
{
    const char* label;
    const char* domain;     // stored; "" for a local account
    Prepare prepare;
    int exitCode;
    const char* id;         // the finding that tells, and its line's start; NULL: check cannot look
    const char* severity;
    std::string line;       // or, when check cannot look, what it says on standard error
    const char* user = "alice";     // stored, and an account of this computer by the name after a backslash
};

// The day nSeconds from now in this computer's time, as check writes it.
std::string DayFromNow(long long nSeconds)
{
    time_t when = time(NULL) + static_cast<time_t>(nSeconds);
    char szDay[16];
    strftime(szDay, sizeof(szDay), "%Y-%m-%d", localtime(&when));
    return szDay;
}

Prepare Account(DWORD flags, DWORD age = 0)
{
    return [=](RegistrySandbox&, RegistryApiRecorder& a) {
        a.accounts[L"alice"].flags = flags;
        a.accounts[L"alice"].passwordAge = age;
    };
}

Prepare MaximumAge(DWORD maximum, DWORD age)
{
    return [=](RegistrySandbox&, RegistryApiRecorder& a) {
        a.maxPasswordAge = maximum;
        a.accounts[L"alice"].flags = UF_SCRIPT;
        a.accounts[L"alice"].passwordAge = age;
    };
}

Prepare Refused(LONG error)
{
    return [=](RegistrySandbox&, RegistryApiRecorder& a) { a.faults.push_back({ "LogonUserW", "", error }); };
}

Prepare Nothing()
{
    return [](RegistrySandbox&, RegistryApiRecorder&) {};
}

// "Only allow Windows Hello sign-in for Microsoft accounts on this device" is
// 2; 0 is off.
Prepare WindowsHelloOnly(DWORD value)
{
    return [=](RegistrySandbox& r, RegistryApiRecorder&) {
        r.SetDword(PASSWORDLESS_KEY, "DevicePasswordLessBuildVersion", value);
    };
}

// A LAPS policy: the account it names (none when NULL), and its switch (none
// when NULL).
Prepare LapsPolicy(const char* key, const char* account, const char* switchName, DWORD on)
{
    return [=](RegistrySandbox& r, RegistryApiRecorder&) {
        const bool legacy = strcmp(key, LAPS_LEGACY) == 0;
        r.CreateKey(key);
        if (account != NULL)
            r.SetString(key, legacy ? "AdminAccountName" : "AdministratorAccountName", account);
        if (switchName != NULL)
            r.SetDword(key, switchName, on);
    };
}

// The Windows LAPS policy of Intune that backs the password up to Entra ID,
// Group Policy's and the local configuration's to Active Directory; legacy
// LAPS enabled.
Prepare IntuneLaps(const char* account)
{
    return LapsPolicy(LAPS_CSP, account, "BackupDirectory", 1);
}
Prepare GroupPolicyLaps(const char* account)
{
    return LapsPolicy(LAPS_GROUP_POLICY, account, "BackupDirectory", 2);
}
Prepare LocalLaps(const char* account)
{
    return LapsPolicy(LAPS_LOCAL, account, "BackupDirectory", 2);
}
Prepare LegacyLaps(const char* account)
{
    return LapsPolicy(LAPS_LEGACY, account, "AdmPwdEnabled", 1);
}

// The build of Windows (CurrentBuildNumber): automatic account management
// of LAPS counts from 26100 on.
Prepare Build(const char* build)
{
    return [=](RegistrySandbox& r, RegistryApiRecorder&) { r.SetString(CURRENT_VERSION_KEY, "CurrentBuildNumber", build); };
}

// Group Policy's Windows LAPS policy, on, with automatic account management
// on Windows 11 24H2: its target (-1: none, the default), its name or prefix
// (none when NULL), and whether that name is randomised.
Prepare AutomaticLaps(int target, const char* nameOrPrefix, bool randomized, const char* build = "26100")
{
    return [=](RegistrySandbox& r, RegistryApiRecorder& a) {
        Build(build)(r, a);
        r.SetDword(LAPS_GROUP_POLICY, "BackupDirectory", 2);
        r.SetDword(LAPS_GROUP_POLICY, "AutomaticAccountManagementEnabled", 1);
        if (target >= 0)
            r.SetDword(LAPS_GROUP_POLICY, "AutomaticAccountManagementTarget", static_cast<DWORD>(target));
        if (nameOrPrefix != NULL)
            r.SetString(LAPS_GROUP_POLICY, "AutomaticAccountManagementNameOrPrefix", nameOrPrefix);
        if (randomized)
            r.SetDword(LAPS_GROUP_POLICY, "AutomaticAccountManagementRandomizeName", 1);
    };
}

Prepare BuiltInAdministrator()
{
    return [](RegistrySandbox&, RegistryApiRecorder& a) { a.accounts[L"alice"].rid = DOMAIN_USER_RID_ADMIN; };
}

// Windows' own kiosk (Assigned Access) configured for an account of this
// computer, which it made (RID 1005): a configuration named by the
// account's SID. Nothing goes by the account's name.
Prepare WindowsKiosk(const wchar_t* account = L"kioskUser0")
{
    return [=](RegistrySandbox& r, RegistryApiRecorder& a) {
        a.accounts[account].rid = 1005;
        r.CreateKey(KIOSK_CONFIG_KEY);
    };
}

// The logon key as Windows' kiosk writes it for its automatic logon (its
// Assigned Access recommendations: AutoAdminLogon the number 1), for an
// account of this computer.
Prepare KioskLogon(const char* account = "kioskUser0")
{
    return [=](RegistrySandbox& r, RegistryApiRecorder&) {
        r.SetDword(LOGON_KEY, "AutoAdminLogon", 1);
        r.SetString(LOGON_KEY, "DefaultUserName", account);
        r.SetString(LOGON_KEY, "DefaultDomainName", ".");
    };
}

// Kestrove's settings gone, as "remove /keeplogon" leaves the machine.
Prepare NoSettings()
{
    return [](RegistrySandbox&, RegistryApiRecorder&) { RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Halvenmark"); };
}

// This device joined to Entra ID: a join under JoinInfo, named by its
// certificate's thumbprint.
Prepare JoinedToEntra()
{
    return [](RegistrySandbox& r, RegistryApiRecorder&) {
        r.CreateKey((std::string(JOIN_INFO_KEY) + "\\6A1C0F6E2D4B8A93E5F7C1B2D3A4E5F60718293A").c_str());
    };
}

// ... and to a domain (hybrid), as NetGetJoinInformation says, which under
// Wine always answers a workgroup; or with its failure.
Prepare JoinedToDomain(LONG result = NERR_Success)
{
    return [=](RegistrySandbox&, RegistryApiRecorder& a) {
        a.joinStatus = NetSetupDomainName;
        a.joinResult = result;
    };
}

// A stored password that cannot be unprotected, with what else the state
// holds.
Prepare Unreadable(const Prepare& also)
{
    return [=](RegistrySandbox& r, RegistryApiRecorder& a) {
        r.SetBytes(SETTINGS_KEY, "DefaultPassword", REG_BINARY, "not protected data");
        also(r, a);
    };
}

// Both, one after the other.
Prepare And(const Prepare& first, const Prepare& second)
{
    return [=](RegistrySandbox& r, RegistryApiRecorder& a) {
        first(r, a);
        second(r, a);
    };
}

// A key that is there, but whose DACL lets no one in.
Prepare Closed(const char* key)
{
    return [=](RegistrySandbox& r, RegistryApiRecorder&) { r.SetSecurity(key, "D:P"); };
}

// As many values as fill the EAS policies' line: their names Rule00,
// Rule01, ...
Prepare EasRules(int count)
{
    return [=](RegistrySandbox& r, RegistryApiRecorder&) {
        for (int i = 0; i < count; i++) {
            char name[16];
            sprintf(name, "Rule%02d", i);
            r.SetDword(EAS_KEY, name, 1);
        }
    };
}

std::string RefusedLine(const std::string& words)
{
    return "fail credentials: Windows refuses the stored account and password: " + words;
}

std::vector<State> States()
{
    const std::string expiresSoon = DayFromNow(5 * DAY);
    const std::string expiresLater = DayFromNow(30 * DAY);
    const std::string expired = DayFromNow(-3 * static_cast<long long>(DAY));
    return {
        // The account's own state: a local account.
        { "an enabled account whose password never expires", "", Account(UF_DONT_EXPIRE_PASSWD), 0, "account", "ok",
          "ok account: alice is an account of this computer, enabled and not locked out." },
        { "the same, its password", "", Account(UF_DONT_EXPIRE_PASSWD), 0, "account-expires", "ok",
          "ok account password: never expires: the account's password is set not to." },
        { "no such account", "", [](RegistrySandbox&, RegistryApiRecorder& a) { a.accounts.clear(); }, 5, "account",
          "fail",
          "fail account: there is no account alice on this computer: create it, or store the right user name with "
          "\"kestrovecfg set\"." },
        { "a disabled account", "", Account(UF_ACCOUNTDISABLE | UF_DONT_EXPIRE_PASSWD), 5, "account", "fail",
          "fail account: alice is disabled, and Windows logs no one on with it: enable the account." },
        { "a locked-out account", "", Account(UF_LOCKOUT | UF_DONT_EXPIRE_PASSWD), 5, "account", "fail",
          "fail account: alice is locked out after too many wrong passwords: unlock the account, and make sure the "
          "stored password is its own." },
        { "an account that cannot be looked up", "",
          [](RegistrySandbox&, RegistryApiRecorder& a) { a.faults.push_back({ "NetUserGetInfo", "", ERROR_ACCESS_DENIED }); },
          0, "account", "warn", "warn account: cannot be looked up on this computer: " + SystemText(ERROR_ACCESS_DENIED) },
        { "no maximum password age", "", MaximumAge(TIMEQ_FOREVER, 400 * DAY), 0, "account-expires", "ok",
          "ok account password: never expires: this computer sets no maximum password age." },
        { "a password that expired", "", MaximumAge(42 * DAY, 45 * DAY), 5, "account-expires", "fail",
          "fail account password: expired on " + expired + ", and Windows logs the account on only with a new one: "
          "give it one, then store it with \"kestrovecfg set\"." },
        { "a password that expires in fewer than 14 days", "", MaximumAge(42 * DAY, 37 * DAY), 0, "account-expires",
          "warn", "warn account password: expires on " + expiresSoon + ", in 5 days, and from then on Windows logs "
          "the account on only with a new one: give it one before then and store it with \"kestrovecfg set\", or set "
          "the password never to expire." },
        { "a password that expires later", "", MaximumAge(42 * DAY, 12 * DAY), 0, "account-expires", "ok",
          "ok account password: expires on " + expiresLater + "." },
        { "a maximum age that cannot be read, as under Wine", "",
          [](RegistrySandbox&, RegistryApiRecorder& a) {
              a.accounts[L"alice"].flags = UF_SCRIPT;
              a.modalsResult = 2140;
          },
          0, "account-expires", "warn",
          "warn account password: whether it expires is not known: this computer's maximum password age cannot be "
          "read: " + SystemText(2140) },
        // A domain account: what the start needs without a domain controller.
        { "a domain account, no logons kept", "CORP",
          [](RegistrySandbox& r, RegistryApiRecorder&) { r.SetString(LOGON_KEY, "CachedLogonsCount", "0"); }, 0,
          "cached-logons", "warn",
          "warn CachedLogonsCount: is 0: Windows keeps no domain logon, so the start logs on only when a domain "
          "controller answers." },
        { "a domain account, logons kept", "CORP",
          [](RegistrySandbox& r, RegistryApiRecorder&) { r.SetString(LOGON_KEY, "CachedLogonsCount", "10"); }, 0,
          "cached-logons", "ok",
          "ok CachedLogonsCount: is not 0: once the account has logged on, Windows can log it on at the start without "
          "a domain controller." },
        // Every refusal of LogonUserW, in plain words.
        { "a wrong password", "CORP", Refused(ERROR_LOGON_FAILURE), 5, "credentials", "fail",
          RefusedLine("the user name or the password is wrong, or there is no such account: store the right password "
                      "with \"kestrovecfg set\".") },
        { "an expired password", "CORP", Refused(ERROR_PASSWORD_EXPIRED), 5, "credentials", "fail",
          RefusedLine("the account's password has expired: give the account a new one, then store it with "
                      "\"kestrovecfg set\".") },
        { "a password that must be changed", "CORP", Refused(ERROR_PASSWORD_MUST_CHANGE), 5, "credentials", "fail",
          RefusedLine("the account must change its password at its next logon, which an automatic logon cannot do: "
                      "give it a new password without that demand, then store it with \"kestrovecfg set\".") },
        { "a disabled account, as its logon says", "CORP", Refused(ERROR_ACCOUNT_DISABLED), 5, "credentials", "fail",
          RefusedLine("the account is disabled: enable it.") },
        { "a locked-out account, as its logon says", "CORP", Refused(ERROR_ACCOUNT_LOCKED_OUT), 5, "credentials", "fail",
          RefusedLine("the account is locked out after too many wrong passwords: unlock it, and make sure the stored "
                      "password is its own.") },
        { "outside its logon hours", "CORP", Refused(ERROR_INVALID_LOGON_HOURS), 5, "credentials", "fail",
          RefusedLine("the account may not log on at this time (its logon hours): allow it the hours at which this "
                      "machine starts.") },
        { "not at this computer", "CORP", Refused(ERROR_INVALID_WORKSTATION), 5, "credentials", "fail",
          RefusedLine("the account may not log on at this computer (its logon workstations): add this computer to "
                      "them.") },
        { "not granted logon here", "CORP", Refused(ERROR_LOGON_TYPE_NOT_GRANTED), 5, "credentials", "fail",
          RefusedLine("the account is not granted logon at this computer (\"Allow log on locally\", or \"Deny log on "
                      "locally\" names it): grant it that right.") },
        { "no logon server", "CORP", Refused(ERROR_NO_LOGON_SERVERS), 5, "credentials", "fail",
          RefusedLine("no domain controller answers, so Windows cannot check the domain account now: make sure this "
                      "computer reaches its domain.") },
        { "any other refusal, in the system's words", "CORP", Refused(ERROR_ACCESS_DENIED), 5, "credentials", "fail",
          RefusedLine(SystemText(ERROR_ACCESS_DENIED)) },
        // The other findings, for their ids.
        { "automatic logon off in the logon key", "CORP",
          [](RegistrySandbox& r, RegistryApiRecorder&) { r.SetString(LOGON_KEY, "AutoAdminLogon", "0"); }, 5,
          "auto-admin-logon", "fail", "fail AutoAdminLogon: is not the text 1: the settings are not applied" },
        { "another user", "CORP",
          [](RegistrySandbox& r, RegistryApiRecorder&) { r.SetString(LOGON_KEY, "DefaultUserName", "bob"); }, 5,
          "user-name", "fail", "fail DefaultUserName: is missing or not the stored user name alice" },
        { "another domain", "CORP",
          [](RegistrySandbox& r, RegistryApiRecorder&) { r.SetString(LOGON_KEY, "DefaultDomainName", "ELSEWHERE"); }, 5,
          "domain-name", "fail", "fail DefaultDomainName: is missing or not CORP" },
        { "AutoAdminLogon 1 as a REG_DWORD, as Microsoft's repair of a kiosk writes it", "",
          [](RegistrySandbox& r, RegistryApiRecorder&) { r.SetDword(LOGON_KEY, "AutoAdminLogon", 1); }, 0,
          "auto-admin-logon", "warn",
          "warn AutoAdminLogon: is 1 as a REG_DWORD, which Microsoft documents both ways: its Assigned Access "
          "recommendations write the number 1, its article on automatic logon and its registry reference the text 1: "
          "run \"kestrovecfg apply\"." },
        { "AutoAdminLogon 0 as a REG_DWORD", "",
          [](RegistrySandbox& r, RegistryApiRecorder&) { r.SetDword(LOGON_KEY, "AutoAdminLogon", 0); }, 5,
          "auto-admin-logon", "fail", "fail AutoAdminLogon: is not the text 1: the settings are not applied: run" },
        { "the domain \".\" for a local account", "",
          [](RegistrySandbox& r, RegistryApiRecorder&) { r.SetString(LOGON_KEY, "DefaultDomainName", "."); }, 0,
          "domain-name", "ok",
          "ok DefaultDomainName: is \".\": Windows looks for the account among this computer's own, where the stored "
          "one is." },
        { "the domain \".\" for a domain account", "CORP",
          [](RegistrySandbox& r, RegistryApiRecorder&) { r.SetString(LOGON_KEY, "DefaultDomainName", "."); }, 5,
          "domain-name", "fail", "fail DefaultDomainName: is missing or not CORP" },
        // A stored password that cannot be read stops an apply: every advice
        // to apply stores it again first.
        { "no password for Windows, and the stored one unreadable", "",
          Unreadable([](RegistrySandbox&, RegistryApiRecorder& a) { a.secretHeld = false; }), 5, "password", "fail",
          "fail DefaultPassword: Windows has no password for the logon, neither the logon secret nor a plain text, and "
          "the stored password cannot be read, which an apply needs: store it again with \"kestrovecfg set\", then "
          "run \"kestrovecfg apply\"." },
        { "not applied, and the stored password unreadable", "",
          Unreadable([](RegistrySandbox& r, RegistryApiRecorder&) { r.Delete(LOGON_KEY, "AutoAdminLogon"); }), 5,
          "auto-admin-logon", "fail",
          "fail AutoAdminLogon: is not the text 1: the settings are not applied, and the stored password cannot be "
          "read, which an apply needs: store it again with \"kestrovecfg set\", then run \"kestrovecfg apply\"." },
        { "another user, and the stored password unreadable", "",
          Unreadable([](RegistrySandbox& r, RegistryApiRecorder&) { r.SetString(LOGON_KEY, "DefaultUserName", "bob"); }),
          5, "user-name", "fail",
          "fail DefaultUserName: is missing or not the stored user name alice: Windows would log on another account, "
          "and the stored password cannot be read, which an apply needs: store it again with \"kestrovecfg set\", "
          "then run \"kestrovecfg apply\"." },
        { "another domain, and the stored password unreadable", "CORP",
          Unreadable([](RegistrySandbox& r, RegistryApiRecorder&) { r.SetString(LOGON_KEY, "DefaultDomainName", "X"); }),
          5, "domain-name", "fail",
          "fail DefaultDomainName: is missing or not CORP: Windows would look for the account elsewhere, and the stored "
          "password cannot be read, which an apply needs: store it again with \"kestrovecfg set\", then run "
          "\"kestrovecfg apply\"." },
        // A managed account's password that cannot be read (a disk imaged from
        // another machine): its way out is a new one, never a person's set.
        { "a managed account whose password cannot be read", "",
          And([](RegistrySandbox&, RegistryApiRecorder&) { ASSERT_EQ(0, Set({ "/user:alice", "/managed" }).exitCode); },
              Unreadable(Nothing())),
          5, "credentials", "fail",
          "fail credentials: the stored password cannot be read here: run \"kestrovecfg set /user:alice /managed\", "
          "which makes a new one." },
        { "a managed account whose password cannot be read, not applied", "",
          And([](RegistrySandbox&, RegistryApiRecorder&) { ASSERT_EQ(0, Set({ "/user:alice", "/managed" }).exitCode); },
              Unreadable([](RegistrySandbox& r, RegistryApiRecorder&) { r.SetString(LOGON_KEY, "DefaultUserName", "bob"); })),
          5, "user-name", "fail",
          "fail DefaultUserName: is missing or not the stored user name alice: Windows would log on another account, "
          "and the stored password cannot be read, which an apply needs: run \"kestrovecfg set /user:alice /managed\", "
          "which makes a new one and applies it." },
        { "another password in the secret", "CORP",
          [](RegistrySandbox&, RegistryApiRecorder& a) { a.heldSecret = L"older"; }, 5, "password", "fail",
          "fail DefaultPassword: the logon secret holds another password than the stored one" },
        { "a plain-text password left", "CORP",
          [](RegistrySandbox& r, RegistryApiRecorder&) { r.SetString(LOGON_KEY, "DefaultPassword", "Pa55 word"); }, 0,
          "plain-text-password", "warn", "warn DefaultPassword: a plain-text password is in the logon key" },
        { "logons counted", "CORP",
          [](RegistrySandbox& r, RegistryApiRecorder&) { r.SetDword(LOGON_KEY, "AutoLogonCount", 2); }, 0,
          "auto-logon-count", "warn", "warn AutoLogonCount: is 2: that many automatic logons are left" },
        { "a legal notice, \"quoted\", with a\\backslash", "CORP",
          [](RegistrySandbox& r, RegistryApiRecorder&) {
              r.SetString(LOGON_KEY, "LegalNoticeCaption", "Notice \"A\\B\"\tnow");
          },
          5, "legal-notice-caption", "fail", "fail LegalNoticeCaption: is not empty" },
        { "a legal notice text", "CORP",
          [](RegistrySandbox& r, RegistryApiRecorder&) { r.SetString(LOGON_KEY, "LegalNoticeText", "Authorised use."); },
          5, "legal-notice-text", "fail", "fail LegalNoticeText: is not empty" },
        { "a legal notice caption by policy", "CORP",
          [](RegistrySandbox& r, RegistryApiRecorder&) { r.SetString(POLICY_KEY, "legalnoticecaption", "Notice"); }, 5,
          "policy-legal-notice-caption", "fail", "fail legalnoticecaption: is not empty" },
        { "a legal notice text by policy", "CORP",
          [](RegistrySandbox& r, RegistryApiRecorder&) { r.SetString(POLICY_KEY, "legalnoticetext", "Notice"); }, 5,
          "policy-legal-notice-text", "fail", "fail legalnoticetext: is not empty" },
        { "the settings key open to users", "CORP",
          [](RegistrySandbox& r, RegistryApiRecorder&) {
              r.SetSecurity(SETTINGS_KEY, "D:P(A;CI;KA;;;SY)(A;CI;KA;;;BA)(A;CI;KR;;;BU)");
          },
          0, "settings-key", "warn", "warn settings key: grants access to others than SYSTEM and Administrators" },
        // A managed account and its nightly task.
        { "a managed account without its nightly task", "",
          [](RegistrySandbox&, RegistryApiRecorder&) { ASSERT_EQ(0, Set({ "/user:alice", "/managed" }).exitCode); }, 0,
          "rotation-task", "warn",
          "warn Kestrove rotate: is missing, so nothing gives the managed account a new password" },
        { "a managed account whose rotation is overdue", "",
          [](RegistrySandbox& r, RegistryApiRecorder& a) {
              ASSERT_EQ(0, Set({ "/user:alice", "/managed" }).exitCode);
              a.scheduledTask = { ERROR_SUCCESS, TRUE, TRUE, L"rotate /olderthan:30",
                                  L"C:\\Program Files\\Kestrove\\kestrovecfg.exe" };
              FILETIME ft;
              GetSystemTimeAsFileTime(&ft);
              ULONGLONG when = ((static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime)
                  - 40ULL * DAY * 10000000;
              r.SetBytes(SETTINGS_KEY, "PasswordLastSet", REG_QWORD, std::string(reinterpret_cast<char*>(&when), 8));
          },
          0, "managed", "warn", "warn managed: managed by Kestrove, but rotation overdue since " + DayFromNow(-9 * static_cast<long long>(DAY)) },
        // Windows Hello in place of a Microsoft account's password.
        { "Windows Hello only, a local account", "", WindowsHelloOnly(2), 0, "passwordless", "ok",
          "ok DevicePasswordLessBuildVersion: is 2, but the stored account is no Microsoft account: a local account is "
          "not affected." },
        { "Windows Hello only, an account of the domain MicrosoftAccount", "MicrosoftAccount", WindowsHelloOnly(2), 5,
          "passwordless", "fail",
          "fail DevicePasswordLessBuildVersion: is 2: Windows takes no Microsoft account's password at sign-in, only "
          "Windows Hello: turn off \"only allow Windows Hello sign-in for Microsoft accounts on this device\" "
          "(Settings, Accounts, Sign-in options), or use a local account." },
        { "Windows Hello only, MicrosoftAccount\\alice", "", WindowsHelloOnly(2), 5, "passwordless", "fail",
          "fail DevicePasswordLessBuildVersion: is 2: Windows takes no Microsoft account's password", "MicrosoftAccount\\alice" },
        { "Windows Hello only, alice@outlook.com and no domain: no Microsoft account by itself", "",
          WindowsHelloOnly(2), 0, "passwordless", "ok",
          "ok DevicePasswordLessBuildVersion: is 2, but the stored account is no Microsoft account", "alice@outlook.com" },
        { "Windows Hello only, a bare user principal name on a device joined to Entra ID", "",
          And(WindowsHelloOnly(2), JoinedToEntra()), 5, "passwordless", "ok",
          "ok DevicePasswordLessBuildVersion: is 2, but the stored account is no Microsoft account", "alice@contoso.com" },
        { "Windows Hello only, alice@example.com of the domain CORP", "CORP", WindowsHelloOnly(2), 0, "passwordless",
          "ok", "ok DevicePasswordLessBuildVersion: is 2, but the stored account is no Microsoft account",
          "alice@example.com" },
        { "Windows Hello only, an Entra ID account", "AzureAD", WindowsHelloOnly(2), 5, "passwordless", "ok",
          "ok DevicePasswordLessBuildVersion: is 2, but the stored account is no Microsoft account" },
        { "Windows Hello off, a Microsoft account", "MicrosoftAccount", WindowsHelloOnly(0), 0, "passwordless", "ok",
          "ok DevicePasswordLessBuildVersion: is not 2: Windows takes a Microsoft account's password at sign-in." },
        { "no Windows Hello setting, a Microsoft account", "MicrosoftAccount", Nothing(), 0, "passwordless", "ok",
          "ok DevicePasswordLessBuildVersion: is not 2: Windows takes a Microsoft account's password at sign-in." },
        { "the Windows Hello setting unreadable, a Microsoft account", "MicrosoftAccount",
          And(WindowsHelloOnly(2), Closed(PASSWORDLESS_KEY)), 0, "passwordless", "warn",
          "warn DevicePasswordLessBuildVersion: cannot be read, so whether it stops the automatic logon is not known: "
          "run check elevated or as SYSTEM: " + SystemText(ERROR_ACCESS_DENIED) },
        // Exchange ActiveSync's password rules.
        { "Exchange ActiveSync password rules", "CORP",
          [](RegistrySandbox& r, RegistryApiRecorder&) {
              r.SetDword(EAS_KEY, "DevicePasswordEnabled", 1);
              r.SetDword(EAS_KEY, "MinDevicePasswordLength", 6);
          },
          5, "eas-policies", "fail",
          "fail EAS\\Policies: holds Exchange ActiveSync password rules (DevicePasswordEnabled, "
          "MinDevicePasswordLength), with which Windows does not log on automatically, by design; Intune's device "
          "password rules are one source: remove them, or exempt this device." },
        { "more Exchange ActiveSync rules than a line holds", "CORP", EasRules(40), 5, "eas-policies", "fail",
          "fail EAS\\Policies: holds Exchange ActiveSync password rules (Rule00, Rule01, Rule02, Rule03, Rule04, Rule05, "
          "Rule06, Rule07, Rule08, Rule09, Rule10, Rule11, Rule12, Rule13, Rule14, Rule15, Rule16, Rule17, Rule18, "
          "Rule19, Rule20, Rule21, Rule22, Rule23, ...), with which" },
        { "an Exchange ActiveSync rule as the key's default value", "CORP",
          [](RegistrySandbox& r, RegistryApiRecorder&) { r.SetString(EAS_KEY, "", "1"); }, 5, "eas-policies", "fail",
          "fail EAS\\Policies: holds Exchange ActiveSync password rules (@), with which" },
        { "an empty EAS policies key", "CORP", [](RegistrySandbox& r, RegistryApiRecorder&) { r.CreateKey(EAS_KEY); }, 0,
          "eas-policies", "ok", "ok EAS\\Policies: holds no Exchange ActiveSync password rules." },
        { "no EAS policies key", "CORP", Nothing(), 0, "eas-policies", "ok",
          "ok EAS\\Policies: holds no Exchange ActiveSync password rules." },
        { "the EAS policies key unreadable", "CORP", And(EasRules(1), Closed(EAS_KEY)), 0, "eas-policies", "warn",
          "warn EAS\\Policies: cannot be read, so whether it stops the automatic logon is not known: run check elevated "
          "or as SYSTEM: " + SystemText(ERROR_ACCESS_DENIED) },
        // An Entra ID account.
        { "an Entra ID account", "AzureAD", Nothing(), 5, "entra-account", "fail",
          "fail Entra ID: AzureAD\\alice is an Entra ID account, which the logon key cannot log on: use a local account "
          "(\"kestrovecfg set /managed\" makes one)." },
        { "an Entra ID account written AzureAD\\alice", "", Nothing(), 5, "entra-account", "fail",
          "fail Entra ID: AzureAD\\alice is an Entra ID account", "AzureAD\\alice" },
        { "a local account, not of Entra ID", "", Nothing(), 0, "entra-account", "ok",
          "ok Entra ID: alice is not an Entra ID account." },
        { "a bare user principal name on a device joined to Entra ID", "", JoinedToEntra(), 5, "entra-account",
          "fail",
          "fail Entra ID: alice@contoso.com is a user principal name on a device joined to Entra ID and to no domain, so "
          "an Entra ID account, which the logon key cannot log on: use a local account (\"kestrovecfg set /managed\" "
          "makes one).",
          "alice@contoso.com" },
        { "a bare user principal name on a device joined to Entra ID and to a domain (hybrid)", "",
          And(JoinedToEntra(), JoinedToDomain()), 0, "entra-account", "ok",
          "ok Entra ID: alice@contoso.com is a user principal name on a device joined to Entra ID and to a domain "
          "(hybrid): the domain's account.",
          "alice@contoso.com" },
        { "a bare user principal name on a device joined to a domain, not to Entra ID", "", JoinedToDomain(), 0,
          "entra-account", "ok",
          "ok Entra ID: alice@contoso.com is not an Entra ID account: this device is not joined to Entra ID.",
          "alice@contoso.com" },
        { "a bare user principal name on a device joined to Entra ID, the domain join unreadable", "",
          And(JoinedToEntra(), JoinedToDomain(ERROR_ACCESS_DENIED)), 0, "entra-account", "warn",
          "warn Entra ID: cannot be read, so whether it stops the automatic logon is not known: run check elevated or "
          "as SYSTEM: " + SystemText(ERROR_ACCESS_DENIED),
          "alice@contoso.com" },
        { "a bare user principal name on a device not joined to Entra ID", "", Nothing(), 0, "entra-account", "ok",
          "ok Entra ID: alice@contoso.com is not an Entra ID account: this device is not joined to Entra ID.",
          "alice@contoso.com" },
        { "a bare user principal name, JoinInfo holding no join", "",
          [](RegistrySandbox& r, RegistryApiRecorder&) { r.CreateKey(JOIN_INFO_KEY); }, 0, "entra-account", "ok",
          "ok Entra ID: alice@contoso.com is not an Entra ID account: this device is not joined",
          "alice@contoso.com" },
        { "a user principal name of the domain CORP on a device joined to Entra ID", "CORP", JoinedToEntra(), 0,
          "entra-account", "ok", "ok Entra ID: alice@contoso.com is not an Entra ID account.", "alice@contoso.com" },
        { "a bare user principal name, the join state unreadable", "", And(JoinedToEntra(), Closed(JOIN_INFO_KEY)), 0,
          "entra-account", "warn",
          "warn Entra ID: cannot be read, so whether it stops the automatic logon is not known: run check elevated or "
          "as SYSTEM: HKLM\\System\\CurrentControlSet\\Control\\CloudDomainJoin\\JoinInfo: "
              + SystemText(ERROR_ACCESS_DENIED),
          "alice@contoso.com" },
        { "a local account on a device joined to Entra ID", "", JoinedToEntra(), 0, "entra-account", "ok",
          "ok Entra ID: alice is not an Entra ID account." },
        // LAPS, which changes the password of the account it manages: only the
        // first of its roots that holds a setting counts, and is named.
        { "Intune's LAPS policy manages the account", "", IntuneLaps("alice"), 5, "laps", "fail",
          "fail LAPS: HKLM\\Software\\Microsoft\\Policies\\LAPS, the LAPS policy in force, manages the stored account by "
          "its AdministratorAccountName: LAPS changes its password on its own schedule, and the stored one stops "
          "working: take the account out of that setting." },
        { "Group Policy's LAPS policy names the account in other letters", "", GroupPolicyLaps("ALICE"), 5, "laps",
          "fail",
          std::string("fail LAPS: ") + GROUP_POLICY_LAPS + ", "
          "manages the stored account" },
        { "LAPS's local configuration manages the account", "", LocalLaps("alice"), 5, "laps", "fail",
          "fail LAPS: HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\LAPS\\Config, the LAPS policy in force, "
          "manages the stored account" },
        { "legacy LAPS manages the account", "", LegacyLaps("alice"), 5, "laps", "fail",
          "fail LAPS: HKLM\\Software\\Policies\\Microsoft Services\\AdmPwd, the LAPS policy in force, manages the "
          "stored account" },
        { "LAPS manages the account Kestrove manages", "",
          And([](RegistrySandbox&, RegistryApiRecorder&) { ASSERT_EQ(0, Set({ "/user:alice", "/managed" }).exitCode); },
              GroupPolicyLaps("alice")),
          5, "laps", "fail",
          std::string("fail LAPS: ") + GROUP_POLICY_LAPS + ", "
          "manages the account whose password Kestrove manages, by its AdministratorAccountName: two owners of one "
          "password: take the account out of that setting." },
        { "no LAPS policy", "", Nothing(), 0, "laps", "ok",
          "ok LAPS: no LAPS policy is set here: none manages the stored account's password." },
        { "Intune's policy in force over Group Policy's, which names the account", "",
          And(IntuneLaps("lapsadmin"), GroupPolicyLaps("alice")), 0, "laps", "ok",
          "ok LAPS: HKLM\\Software\\Microsoft\\Policies\\LAPS, the LAPS policy in force (Windows reads no other), "
          "leaves the stored account alone." },
        { "Group Policy's in force over the local configuration's and legacy LAPS's", "",
          And(GroupPolicyLaps("lapsadmin"), And(LocalLaps("alice"), LegacyLaps("alice"))), 0, "laps", "ok",
          std::string("ok LAPS: ") + GROUP_POLICY_LAPS },
        { "an Intune key without a setting holds no policy", "",
          And([](RegistrySandbox& r, RegistryApiRecorder&) { r.CreateKey(LAPS_CSP); }, GroupPolicyLaps("alice")), 5,
          "laps", "fail",
          std::string("fail LAPS: ") + GROUP_POLICY_LAPS + ", "
          "manages the stored account" },
        { "no setting is taken from a later root: Intune's names none, so the built-in Administrator", "",
          And(IntuneLaps(NULL), GroupPolicyLaps("alice")), 0, "laps", "ok",
          "ok LAPS: HKLM\\Software\\Microsoft\\Policies\\LAPS, the LAPS policy in force" },
        { "a policy in force that is off stops a later one that manages the account", "",
          And(LapsPolicy(LAPS_CSP, "lapsadmin", "BackupDirectory", 0), GroupPolicyLaps("alice")), 0, "laps", "ok",
          "ok LAPS: HKLM\\Software\\Microsoft\\Policies\\LAPS, the LAPS policy in force" },
        // Off: BackupDirectory 0 or none, legacy LAPS not enabled.
        { "LAPS names the account but backs its password up nowhere", "",
          LapsPolicy(LAPS_GROUP_POLICY, "alice", "BackupDirectory", 0), 0, "laps", "warn",
          std::string("warn LAPS: ") + GROUP_POLICY_LAPS + ", is "
          "off, but once on it manages the stored account by its AdministratorAccountName and changes its password: "
          "take the account out of that setting." },
        { "LAPS names the account without a BackupDirectory", "", LapsPolicy(LAPS_CSP, "alice", NULL, 0), 0, "laps",
          "warn", "warn LAPS: HKLM\\Software\\Microsoft\\Policies\\LAPS, the LAPS policy in force, is off" },
        { "LAPS's BackupDirectory of no known kind", "", LapsPolicy(LAPS_CSP, "alice", "BackupDirectory", 3), 0,
          "laps", "warn", "warn LAPS: HKLM\\Software\\Microsoft\\Policies\\LAPS, the LAPS policy in force, is off" },
        { "legacy LAPS names the account but is not enabled", "", LapsPolicy(LAPS_LEGACY, "alice", NULL, 0), 0, "laps",
          "warn",
          "warn LAPS: HKLM\\Software\\Policies\\Microsoft Services\\AdmPwd, the LAPS policy in force, is off" },
        { "a policy that is off and names no account, and the account is the built-in Administrator", "",
          And(BuiltInAdministrator(), LapsPolicy(LAPS_CSP, NULL, "BackupDirectory", 0)), 0, "laps", "warn",
          "warn LAPS: HKLM\\Software\\Microsoft\\Policies\\LAPS, the LAPS policy in force, is off" },
        // The built-in Administrator (RID 500), which a policy manages that
        // names no account.
        { "LAPS names no account, and the account is not the built-in Administrator", "", IntuneLaps(NULL), 0, "laps",
          "ok", "ok LAPS: HKLM\\Software\\Microsoft\\Policies\\LAPS, the LAPS policy in force" },
        { "LAPS names no account, and the account is the built-in Administrator", "",
          And(BuiltInAdministrator(), LegacyLaps(NULL)), 5, "laps", "fail",
          "fail LAPS: HKLM\\Software\\Policies\\Microsoft Services\\AdmPwd, the LAPS policy in force, manages the "
          "stored account" },
        { "an empty AdministratorAccountName is the built-in Administrator", "",
          And(BuiltInAdministrator(), GroupPolicyLaps("")), 5, "laps", "fail",
          std::string("fail LAPS: ") + GROUP_POLICY_LAPS + ", "
          "manages the stored account" },
        { "LAPS names the account by its SID", "",
          And([](RegistrySandbox&, RegistryApiRecorder& a) { a.accounts[L"alice"].sid = L"S-1-5-21-1111-2222-3333-1001"; },
              GroupPolicyLaps("S-1-5-21-1111-2222-3333-1001")),
          5, "laps", "fail",
          std::string("fail LAPS: ") + GROUP_POLICY_LAPS + ", "
          "manages the stored account" },
        { "LAPS names another account by its SID", "",
          And([](RegistrySandbox&, RegistryApiRecorder& a) { a.accounts[L"alice"].sid = L"S-1-5-21-1111-2222-3333-1001"; },
              GroupPolicyLaps("S-1-5-21-1111-2222-3333-1002")),
          0, "laps", "ok", "ok LAPS: HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\LAPS, the LAPS" },
        { "LAPS names no account, and the account cannot be looked up", "",
          And([](RegistrySandbox&, RegistryApiRecorder& a) { a.faults.push_back({ "LookupAccountNameW", "", ERROR_ACCESS_DENIED }); },
              IntuneLaps(NULL)),
          0, "laps", "warn",
          "warn LAPS: whether HKLM\\Software\\Microsoft\\Policies\\LAPS, the LAPS policy in force, manages the stored "
          "account is not known: it manages the built-in Administrator or an account named by SID, and the stored "
          "account cannot be looked up." },
        { "LAPS names no account, a domain account", "CORP", IntuneLaps(NULL), 0, "laps", "ok",
          "ok LAPS: HKLM\\Software\\Microsoft\\Policies\\LAPS, the LAPS policy in force" },
        { "LAPS names alice, a domain account", "CORP", IntuneLaps("alice"), 0, "laps", "ok",
          "ok LAPS: HKLM\\Software\\Microsoft\\Policies\\LAPS, the LAPS policy in force" },
        // Automatic account management, from Windows 11 24H2 (build 26100) on:
        // the account its target names, by name, by a prefix and random digits
        // (either reading of their lengths), or the built-in Administrator;
        // AdministratorAccountName no longer counts.
        { "automatic account management of an account named as the stored one", "",
          AutomaticLaps(1, "alice", false), 5, "laps", "fail",
          std::string("fail LAPS: ") + GROUP_POLICY_LAPS + ", "
          "manages the stored account by its AutomaticAccountManagementNameOrPrefix" },
        { "automatic account management of its default name, WLapsAdmin", "", AutomaticLaps(-1, NULL, false), 5,
          "laps", "fail", std::string("fail LAPS: ") + GROUP_POLICY_LAPS + ", "
          "manages the stored account", "wlapsadmin" },
        { "automatic account management of a random name, eight digits after the prefix", "",
          AutomaticLaps(1, "Ali", true), 5, "laps", "fail", std::string("fail LAPS: ") + GROUP_POLICY_LAPS + ", "
          "manages the stored account", "ali12345678" },
        { "automatic account management of a random name, six digits after the prefix", "",
          AutomaticLaps(1, "Ali", true), 5, "laps", "fail", std::string("fail LAPS: ") + GROUP_POLICY_LAPS + ", "
          "manages the stored account", "Ali123456" },
        { "automatic account management of a random name, a long prefix cut to its first twelve", "",
          AutomaticLaps(1, "KioskAdministrat", true), 5, "laps", "fail", std::string("fail LAPS: ") + GROUP_POLICY_LAPS + ", "
          "manages the stored account", "KioskAdminis12345678" },
        { "automatic account management of a random name, a long prefix cut to its first fourteen", "",
          AutomaticLaps(1, "KioskAdministrat", true), 5, "laps", "fail", std::string("fail LAPS: ") + GROUP_POLICY_LAPS + ", "
          "manages the stored account", "KioskAdministr123456" },
        { "automatic account management of a random name: seven digits are neither reading", "",
          AutomaticLaps(1, "Ali", true), 0, "laps", "ok", std::string("ok LAPS: ") + GROUP_POLICY_LAPS, "Ali1234567" },
        { "automatic account management of a random name: the prefix and a letter", "",
          AutomaticLaps(1, "Ali", true), 0, "laps", "ok", std::string("ok LAPS: ") + GROUP_POLICY_LAPS },
        { "automatic account management of that start as a whole name", "", AutomaticLaps(1, "Ali", false), 0, "laps",
          "ok", std::string("ok LAPS: ") + GROUP_POLICY_LAPS },
        { "automatic account management of a random name after another start", "", AutomaticLaps(1, "kiosk", true), 0,
          "laps", "ok", std::string("ok LAPS: ") + GROUP_POLICY_LAPS },
        { "automatic account management, AdministratorAccountName naming the stored account", "",
          And(GroupPolicyLaps("alice"), AutomaticLaps(-1, NULL, false)), 0, "laps", "ok", std::string("ok LAPS: ") + GROUP_POLICY_LAPS },
        { "automatic account management of the built-in Administrator, which the account is", "",
          And(BuiltInAdministrator(), AutomaticLaps(0, "alice2", false)), 5, "laps", "fail",
          std::string("fail LAPS: ") + GROUP_POLICY_LAPS + ", "
          "manages the stored account by its AutomaticAccountManagementTarget" },
        { "automatic account management of the built-in Administrator, which the account is not", "",
          AutomaticLaps(0, "alice", false), 0, "laps", "ok", std::string("ok LAPS: ") + GROUP_POLICY_LAPS },
        { "automatic account management on a later build", "", AutomaticLaps(1, "alice", false, "26200"), 5, "laps",
          "fail", std::string("fail LAPS: ") + GROUP_POLICY_LAPS + ", "
          "manages the stored account by its AutomaticAccountManagementNameOrPrefix" },
        // Before build 26100 Windows ignores automatic account management: the
        // policy manages its AdministratorAccountName, or the built-in
        // Administrator.
        { "automatic account management on build 22631, AdministratorAccountName naming the stored account", "",
          And(GroupPolicyLaps("alice"), AutomaticLaps(1, "wlaps", false, "22631")), 5, "laps", "fail",
          std::string("fail LAPS: ") + GROUP_POLICY_LAPS + ", "
          "manages the stored account by its AdministratorAccountName" },
        { "automatic account management on build 26099, of an account named as the stored one", "",
          And(GroupPolicyLaps("lapsadmin"), AutomaticLaps(1, "alice", false, "26099")), 0, "laps", "ok",
          std::string("ok LAPS: ") + GROUP_POLICY_LAPS },
        { "automatic account management on build 19045, no AdministratorAccountName: the built-in Administrator", "",
          And(BuiltInAdministrator(), AutomaticLaps(1, "wlaps", false, "19045")), 5, "laps", "fail",
          std::string("fail LAPS: ") + GROUP_POLICY_LAPS + ", "
          "manages the stored account by its AdministratorAccountName" },
        { "automatic account management on a build that cannot be read is of no build that knows it", "",
          And(GroupPolicyLaps("alice"), AutomaticLaps(1, "wlaps", false, "unknown")), 5, "laps", "fail",
          std::string("fail LAPS: ") + GROUP_POLICY_LAPS + ", "
          "manages the stored account by its AdministratorAccountName" },
        // A root that cannot be read: whether a later one is in force is not
        // known either.
        { "a LAPS policy unreadable", "", And(LegacyLaps("lapsadmin"), Closed(LAPS_LEGACY)), 0, "laps", "warn",
          "warn LAPS: cannot be read, so whether it stops the automatic logon is not known: run check elevated or as "
          "SYSTEM: HKLM\\Software\\Policies\\Microsoft Services\\AdmPwd: " + SystemText(ERROR_ACCESS_DENIED) },
        { "an unreadable root before one that manages the account", "",
          And(Closed(LAPS_CSP), GroupPolicyLaps("alice")), 0, "laps", "warn",
          "warn LAPS: cannot be read, so whether it stops the automatic logon is not known: run check elevated or as "
          "SYSTEM: HKLM\\Software\\Microsoft\\Policies\\LAPS: " + SystemText(ERROR_ACCESS_DENIED) },
        { "an unreadable root after the policy in force", "",
          And(IntuneLaps("lapsadmin"), And(GroupPolicyLaps("alice"), Closed(LAPS_GROUP_POLICY))), 0, "laps", "ok",
          "ok LAPS: HKLM\\Software\\Microsoft\\Policies\\LAPS, the LAPS policy in force" },
        // Windows' own kiosk, which writes the logon key as Kestrove does: known
        // by its configuration for the account the logon key logs on, never by
        // a name.
        { "no Assigned Access", "", Nothing(), 0, "assigned-access", "ok",
          "ok Assigned Access: is not configured: no kiosk of Windows' own writes the logon key." },
        { "Assigned Access for another account than the one the logon key logs on", "", WindowsKiosk(), 0,
          "assigned-access", "ok",
          "ok Assigned Access: has no configuration for the account the logon key logs on: no kiosk of Windows' own "
          "writes it (an account a removed configuration left is like any other)." },
        { "Windows' kiosk wrote the logon key for its account, Kestrove's settings are another's", "",
          And(WindowsKiosk(), KioskLogon()), 0, "assigned-access", "warn", "warn Assigned Access: logs kioskUser0 on automatically (its configuration for the account the logon key "
          "names) and writes the logon key as Kestrove does; the last to write it wins: to keep the kiosk, run "
          "\"kestrovecfg remove /keeplogon\"; for Kestrove's logon, end the AutoLogonAccount of its Assigned Access "
          "configuration, then run \"kestrovecfg apply\"." },
        { "the same: the logon key's findings point at the kiosk, and only warn", "",
          And(WindowsKiosk(), KioskLogon()), 0, "user-name", "warn",
          "warn DefaultUserName: is missing or not the stored user name alice: Windows would log on another account: "
          "Windows' own kiosk wrote it for kioskUser0 (see Assigned Access)." },
        { "the same, AutoAdminLogon the number the kiosk writes", "", And(WindowsKiosk(), KioskLogon()), 0,
          "auto-admin-logon", "warn",
          "warn AutoAdminLogon: is 1 as a REG_DWORD, which Microsoft documents both ways: its Assigned Access "
          "recommendations write the number 1, its article on automatic logon and its registry reference the text 1: "
          "Windows' own kiosk wrote it for kioskUser0 (see Assigned Access)." },
        { "Windows' kiosk's account by another name", "", And(WindowsKiosk(L"Lobby"), KioskLogon("Lobby")), 0,
          "assigned-access", "warn", "warn Assigned Access: logs Lobby on automatically" },
        { "an account left behind by a removed kiosk configuration, the logon key still naming it", "",
          [](RegistrySandbox& r, RegistryApiRecorder& a) {
              a.accounts[L"kioskUser0"].rid = 1005;
              KioskLogon()(r, a);
          },
          5, "assigned-access", "ok",
          "ok Assigned Access: has no configuration for the account the logon key logs on: no kiosk of Windows' own "
          "writes it (an account a removed configuration left is like any other)." },
        { "the same: the logon key is Kestrove's to write", "",
          [](RegistrySandbox& r, RegistryApiRecorder& a) {
              a.accounts[L"kioskUser0"].rid = 1005;
              KioskLogon()(r, a);
          },
          5, "user-name", "fail",
          "fail DefaultUserName: is missing or not the stored user name alice: Windows would log on another account: "
          "run \"kestrovecfg apply\"." },
        { "Windows' kiosk for the account Kestrove logs on", "", WindowsKiosk(), 0, "assigned-access", "ok",
          "ok Assigned Access: is configured for kioskUser0, the stored account: the kiosk and Kestrove's logon agree.",
          "kioskUser0" },
        { "Windows' kiosk for Kestrove's own account, Kestrove's switched off", "",
          And(WindowsKiosk(),
              [](RegistrySandbox&, RegistryApiRecorder&) {
                  ASSERT_EQ(0, Set({ "/user:kioskUser0", "/disable" }, std::string(PASSWORD) + "\n").exitCode);
              }),
          0, "assigned-access", "warn", "warn Assigned Access: logs kioskUser0 on automatically", "kioskUser0" },
        { "Windows' kiosk, and Kestrove's settings gone", "", And(WindowsKiosk(), And(KioskLogon(), NoSettings())), 0,
          "assigned-access", "ok",
          "ok Assigned Access: logs kioskUser0 on automatically (its configuration for the account the logon key "
          "names), and Kestrove has no settings here: the kiosk owns the logon." },
        { "Assigned Access, and the logon key's account cannot be looked up", "",
          And(And(WindowsKiosk(), KioskLogon()),
              [](RegistrySandbox&, RegistryApiRecorder& a) { a.faults.push_back({ "LookupAccountNameW", "", ERROR_ACCESS_DENIED }); }),
          5, "assigned-access", "warn",
          "warn Assigned Access: is configured, but whether for the account the logon key logs on cannot be read: "
              + SystemText(ERROR_ACCESS_DENIED) },
        { "Assigned Access, and its configuration for that account unreadable", "",
          And(And(WindowsKiosk(), KioskLogon()), Closed(KIOSK_CONFIG_KEY)),
          5, "assigned-access", "warn",
          "warn Assigned Access: is configured, but whether for the account the logon key logs on cannot be read: "
              + SystemText(ERROR_ACCESS_DENIED) },
        { "the Assigned Access configuration unreadable", "", And(WindowsKiosk(), Closed(ASSIGNED_ACCESS_KEY)), 0,
          "assigned-access", "warn",
          "warn Assigned Access: cannot be read, so whether it stops the automatic logon is not known: run check "
          "elevated or as SYSTEM: HKLM\\Software\\Microsoft\\Windows\\AssignedAccessConfiguration: "
              + SystemText(ERROR_ACCESS_DENIED) },
        // Holding Shift at start-up, which never changes whether it logs on.
        { "Shift skips the automatic logon", "CORP", Nothing(), 0, "shift-override", "ok",
          "ok IgnoreShiftOverride: is not the text 1: holding Shift at start-up skips the automatic logon, a way out of "
          "a kiosk; the text 1 closes it." },
        { "Shift skips it with IgnoreShiftOverride 0", "CORP",
          [](RegistrySandbox& r, RegistryApiRecorder&) { r.SetString(LOGON_KEY, "IgnoreShiftOverride", "0"); }, 0,
          "shift-override", "ok", "ok IgnoreShiftOverride: is not the text 1: holding Shift at start-up skips" },
        { "Shift ignored", "CORP",
          [](RegistrySandbox& r, RegistryApiRecorder&) { r.SetString(LOGON_KEY, "IgnoreShiftOverride", "1"); }, 0,
          "shift-override", "ok",
          "ok IgnoreShiftOverride: is 1: holding Shift at start-up does not skip the automatic logon." },
        // Where check cannot look.
        { "never set up", "",
          [](RegistrySandbox&, RegistryApiRecorder&) { RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Halvenmark"); }, 2,
          NULL, NULL, "Error opening registry to read values, run setup." },
        { "no user name", "", [](RegistrySandbox& r, RegistryApiRecorder&) { r.Delete(SETTINGS_KEY, "DefaultUserName"); },
          2, NULL, NULL, "Error getting DefaultUserName registry values, run setup." },
        { "the settings key closed", "", [](RegistrySandbox& r, RegistryApiRecorder&) { r.SetSecurity(SETTINGS_KEY, "D:P"); },
          3, NULL, NULL, "cannot open the settings key: " + SystemText(ERROR_ACCESS_DENIED) },
        { "the logon key closed", "", [](RegistrySandbox& r, RegistryApiRecorder&) { r.SetSecurity(LOGON_KEY, "D:P"); },
          3, NULL, NULL, "cannot open the logon key: " + SystemText(ERROR_ACCESS_DENIED) },
        { "the policy key closed", "", [](RegistrySandbox& r, RegistryApiRecorder&) { r.SetSecurity(POLICY_KEY, "D:P"); },
          3, NULL, NULL,
          "cannot open the policy key HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System: "
              + SystemText(ERROR_ACCESS_DENIED) },
    };
}

using CheckStates = KestroveTest;

}  // namespace

TEST_F(CheckStates, EveryStateHasItsLineItsFindingAndItsExitCode)
{
    const std::vector<State> states = States();
    for (size_t n = 0; n < states.size(); n++) {
        const State& state = states[n];
        SCOPED_TRACE(state.label);
        FreshCase();
        RegistryApiRecorder api;
        const std::string user = state.user;
        const std::string name = user.substr(user.find('\\') == std::string::npos ? 0 : user.find('\\') + 1);
        FakeAccount& account = api.accounts[std::wstring(name.begin(), name.end())];
        account.password = L"Pa55 word";
        account.flags = UF_DONT_EXPIRE_PASSWD;
        ASSERT_EQ(0, Set({ "/user:" + user, std::string("/domain:") + state.domain }, std::string(PASSWORD) + "\n").exitCode);
        ASSERT_EQ(0, Apply().exitCode);
        state.prepare(registry, api);

        CommandRun text = Check();
        CommandRun json = CheckJson();

        EXPECT_EQ(state.exitCode, text.exitCode) << text.out << text.err;
        EXPECT_EQ(state.exitCode, json.exitCode);
        EXPECT_EQ("", json.err) << "the answer on every road is the JSON";
        if (state.id == NULL) {
            EXPECT_EQ("", text.out);
            EXPECT_EQ("kestrovecfg: " + state.line + "\r\n", text.err);
        } else {
            EXPECT_EQ("", text.err);
            EXPECT_NE("", LineStarting(text.out, state.line)) << text.out;
        }
        EXPECT_EQ(1u, Lines(json.out).size()) << "one line";
        EXPECT_EQ(0u, api.OpenTokens());
        WriteCheckSample("state-" + std::to_string(n), state.label, state.id, state.severity, PASSWORD, text, json);
    }
}

// Names hold what JSON must escape, and letters of the code page that must
// reach it as UTF-8.
TEST_F(CheckStates, NamesAreEscapedAndConvertedInTheJson)
{
    RegistryApiRecorder api;
    ASSERT_EQ(0, Set({ "/user:J\xFCrgen \"the\\one\"", "/domain:CORP" }, std::string(PASSWORD) + "\n").exitCode);
    ASSERT_EQ(0, Apply().exitCode);
    CommandRun text = Check();
    CommandRun json = CheckJson();
    EXPECT_EQ(0, json.exitCode) << json.out;
    EXPECT_NE(std::string::npos, json.out.find("\"account\":\"CORP\\\\J\xC3\xBCrgen \\\"the\\\\one\\\"\"")) << json.out;
    WriteCheckSample("state-1000", "a user name with quotes, a backslash and a letter of the code page", "user-name",
                     "ok", PASSWORD, text, json);
}

// A local account is named after this computer in the JSON, whether its
// domain is stored empty or as ".", the local account database.
TEST_F(CheckStates, ALocalAccountIsNamedAfterThisComputer)
{
    for (const char* domain : { "", "." }) {
        SCOPED_TRACE(std::string("domain \"") + domain + "\"");
        FreshCase();
        RegistryApiRecorder api;
        ASSERT_EQ(0, Set({ "/user:alice", std::string("/domain:") + domain }, std::string(PASSWORD) + "\n").exitCode);
        CommandRun json = CheckJson();
        EXPECT_TRUE(Contains(json.out, "\"account\":\"" + ComputerName() + "\\\\alice\"")) << json.out;
    }
}

// A user principal name is the account itself, whatever domain is stored
// beside it (Windows is asked with none): so the JSON and the words name it.
TEST_F(CheckStates, AUserPrincipalNameIsNamedAsItself)
{
    for (const char* domain : { "", "CORP" }) {
        SCOPED_TRACE(std::string("domain \"") + domain + "\"");
        FreshCase();
        RegistryApiRecorder api;
        api.accounts[L"bob@corp.example"].password = L"Pa55 word";
        ASSERT_EQ(0, Set({ "/user:bob@corp.example", std::string("/domain:") + domain }, std::string(PASSWORD) + "\n")
                         .exitCode);
        ASSERT_EQ(0, Apply().exitCode);
        CommandRun text = Check();
        CommandRun json = CheckJson();
        EXPECT_TRUE(Contains(json.out, "\"account\":\"bob@corp.example\"")) << json.out;
        EXPECT_EQ("ok credentials: Windows takes bob@corp.example with the stored password.",
                  LineStarting(text.out, "ok credentials:"));
        EXPECT_NE("", LineStarting(text.out, "ok Entra ID: bob@corp.example is not an Entra ID account")) << text.out;
    }
}
