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
const char* const LAPS_INTUNE = "Software\\Microsoft\\Policies\\LAPS";
const char* const LAPS_GROUP_POLICY = "Software\\Policies\\Microsoft\\Windows\\LAPS";
const char* const LAPS_LEGACY = "Software\\Policies\\Microsoft Services\\AdmPwd";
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
// and Group Policy's to Active Directory; legacy LAPS enabled.
Prepare IntuneLaps(const char* account)
{
    return LapsPolicy(LAPS_INTUNE, account, "BackupDirectory", 1);
}
Prepare GroupPolicyLaps(const char* account)
{
    return LapsPolicy(LAPS_GROUP_POLICY, account, "BackupDirectory", 2);
}
Prepare LegacyLaps(const char* account)
{
    return LapsPolicy(LAPS_LEGACY, account, "AdmPwdEnabled", 1);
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
              a.scheduledTask = { ERROR_SUCCESS, TRUE, TRUE, L"rotate /olderthan:30" };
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
        { "Windows Hello only, alice@outlook.com and no domain", "", WindowsHelloOnly(2), 5, "passwordless", "fail",
          "fail DevicePasswordLessBuildVersion: is 2: Windows takes no Microsoft account's password", "alice@outlook.com" },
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
        // LAPS, which changes the password of the account it manages.
        { "Intune's LAPS policy manages the account", "", IntuneLaps("alice"), 5, "laps", "fail",
          "fail LAPS: HKLM\\Software\\Microsoft\\Policies\\LAPS manages the stored account: LAPS changes its password "
          "on its own schedule, and the stored one stops working: take the account out of the LAPS policy." },
        { "Group Policy's LAPS policy names the account in other letters", "", GroupPolicyLaps("ALICE"), 5, "laps",
          "fail", "fail LAPS: HKLM\\Software\\Policies\\Microsoft\\Windows\\LAPS manages the stored account" },
        { "legacy LAPS manages the account", "", LegacyLaps("alice"), 5, "laps", "fail",
          "fail LAPS: HKLM\\Software\\Policies\\Microsoft Services\\AdmPwd manages the stored account" },
        { "LAPS manages the account Kestrove manages", "",
          And([](RegistrySandbox&, RegistryApiRecorder&) { ASSERT_EQ(0, Set({ "/user:alice", "/managed" }).exitCode); },
              GroupPolicyLaps("alice")),
          5, "laps", "fail",
          "fail LAPS: HKLM\\Software\\Policies\\Microsoft\\Windows\\LAPS manages the account whose password Kestrove "
          "manages: two owners of one password: take the account out of the LAPS policy." },
        { "LAPS manages another account", "", And(IntuneLaps("lapsadmin"), LegacyLaps("lapsadmin")), 0, "laps", "ok",
          "ok LAPS: no LAPS policy manages the stored account's password." },
        { "LAPS names the account but backs its password up nowhere", "",
          LapsPolicy(LAPS_GROUP_POLICY, "alice", "BackupDirectory", 0), 0, "laps", "warn",
          "warn LAPS: HKLM\\Software\\Policies\\Microsoft\\Windows\\LAPS names the stored account but is off; once on, "
          "LAPS changes its password: take the account out of the LAPS policy." },
        { "legacy LAPS names the account but is not enabled", "", LapsPolicy(LAPS_LEGACY, "alice", NULL, 0), 0, "laps",
          "warn", "warn LAPS: HKLM\\Software\\Policies\\Microsoft Services\\AdmPwd names the stored account but is off" },
        { "LAPS names no account, and the account is not the built-in Administrator", "", IntuneLaps(NULL), 0, "laps",
          "ok", "ok LAPS: no LAPS policy manages the stored account's password." },
        { "LAPS names no account, and the account is the built-in Administrator", "",
          And([](RegistrySandbox&, RegistryApiRecorder& a) { a.accounts[L"alice"].rid = DOMAIN_USER_RID_ADMIN; },
              LegacyLaps(NULL)),
          5, "laps", "fail", "fail LAPS: HKLM\\Software\\Policies\\Microsoft Services\\AdmPwd manages the stored account" },
        { "LAPS names the account by its SID", "",
          And([](RegistrySandbox&, RegistryApiRecorder& a) { a.accounts[L"alice"].sid = L"S-1-5-21-1111-2222-3333-1001"; },
              GroupPolicyLaps("S-1-5-21-1111-2222-3333-1001")),
          5, "laps", "fail", "fail LAPS: HKLM\\Software\\Policies\\Microsoft\\Windows\\LAPS manages the stored account" },
        { "LAPS names another account by its SID", "",
          And([](RegistrySandbox&, RegistryApiRecorder& a) { a.accounts[L"alice"].sid = L"S-1-5-21-1111-2222-3333-1001"; },
              GroupPolicyLaps("S-1-5-21-1111-2222-3333-1002")),
          0, "laps", "ok", "ok LAPS: no LAPS policy manages the stored account's password." },
        { "LAPS names no account, and the account cannot be looked up", "",
          And([](RegistrySandbox&, RegistryApiRecorder& a) { a.faults.push_back({ "NetUserGetInfo", "", ERROR_ACCESS_DENIED }); },
              IntuneLaps(NULL)),
          0, "laps", "warn",
          "warn LAPS: whether HKLM\\Software\\Microsoft\\Policies\\LAPS manages the stored account is not known: it names "
          "no account (so the built-in Administrator) or one by SID, and the stored account cannot be looked up." },
        { "LAPS names no account, a domain account", "CORP", IntuneLaps(NULL), 0, "laps", "ok",
          "ok LAPS: no LAPS policy manages the stored account's password." },
        { "LAPS names alice, a domain account", "CORP", IntuneLaps("alice"), 0, "laps", "ok",
          "ok LAPS: no LAPS policy manages the stored account's password." },
        { "a LAPS policy unreadable", "", And(LegacyLaps("lapsadmin"), Closed(LAPS_LEGACY)), 0, "laps", "warn",
          "warn LAPS: cannot be read, so whether it stops the automatic logon is not known: run check elevated or as "
          "SYSTEM: HKLM\\Software\\Policies\\Microsoft Services\\AdmPwd: " + SystemText(ERROR_ACCESS_DENIED) },
        { "a LAPS policy unreadable, and another that manages the account", "",
          And(Closed(LAPS_INTUNE), GroupPolicyLaps("alice")), 5, "laps", "fail",
          "fail LAPS: HKLM\\Software\\Policies\\Microsoft\\Windows\\LAPS manages the stored account" },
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
