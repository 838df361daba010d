// kestrovecfg's commands run in this process, on the sandboxed registry, with
// the seam standing in for what cannot be made to fail for real: every
// per-value message, every exit code, every finding of check and every
// refusal of LogonUserW.

#include "CommandSupport.h"

#include "../app/KestroveDlg.h"
#include "../cfg/Commands.h"
#include "../registry/LogonState.h"

#include <ntstatus.h>

namespace {

// Check's words for each refusal of LogonUserW, and what to do; the system's
// own for any other.
std::string RefusalWords(LONG error)
{
    static const struct { LONG error; const char* text; } words[] = {
        { ERROR_LOGON_FAILURE, "the user name or the password is wrong, or there is no such account: store the right "
                               "password with \"kestrovecfg set\"." },
        { ERROR_PASSWORD_EXPIRED, "the account's password has expired: give the account a new one, then store it with "
                                  "\"kestrovecfg set\"." },
        { ERROR_PASSWORD_MUST_CHANGE, "the account must change its password at its next logon, which an automatic "
                                      "logon cannot do: give it a new password without that demand, then store it "
                                      "with \"kestrovecfg set\"." },
        { ERROR_ACCOUNT_DISABLED, "the account is disabled: enable it." },
        { ERROR_ACCOUNT_LOCKED_OUT, "the account is locked out after too many wrong passwords: unlock it, and make "
                                    "sure the stored password is its own." },
        { ERROR_INVALID_LOGON_HOURS, "the account may not log on at this time (its logon hours): allow it the hours at "
                                     "which this machine starts." },
        { ERROR_INVALID_WORKSTATION, "the account may not log on at this computer (its logon workstations): add this "
                                     "computer to them." },
        { ERROR_LOGON_TYPE_NOT_GRANTED, "the account is not granted logon at this computer (\"Allow log on "
                                        "locally\", or \"Deny log on locally\" names it): grant it that right." },
        { ERROR_NO_LOGON_SERVERS, "no domain controller answers, so Windows cannot check the domain account now: "
                                  "make sure this computer reaches its domain." },
    };
    for (const auto& w : words) {
        if (w.error == error)
            return w.text;
    }
    return SystemText(error);
}

const char* const PASSWORD = "Pa55 word";
const char* const POLICY_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";

// The six refusals an administrator meets: wrong password, expired,
// disabled, locked out, not allowed to log on here, no domain controller.
const LONG REFUSALS[] = { ERROR_LOGON_FAILURE, ERROR_PASSWORD_EXPIRED, ERROR_ACCOUNT_DISABLED,
                          ERROR_ACCOUNT_LOCKED_OUT, ERROR_LOGON_TYPE_NOT_GRANTED, ERROR_NO_LOGON_SERVERS };

class CfgCommands : public KestroveTest
{
protected:
    // Set up and applied as an administrator would: check then finds
    // nothing wrong.
    static void SetUpAndApply()
    {
        CommandRun set = Set({ "/user:alice", "/domain:CORP" }, std::string(PASSWORD) + "\r\n");
        ASSERT_EQ(0, set.exitCode) << set.err;
        CommandRun apply = Apply();
        ASSERT_EQ(0, apply.exitCode) << apply.err;
    }

    RegistryApiRecorder api;
};

}  // namespace

TEST_F(CfgCommands, CheckOfAWorkingSetUpSaysOkForEveryFinding)
{
    SetUpAndApply();

    CommandRun run = Check();

    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ("", run.err);
    const std::vector<std::string> expected = {
        "ok AutoAdminLogon: is 1: automatic logon is on.",
        "ok DefaultUserName: is alice, the stored user name.",
        "ok DefaultDomainName: is CORP, the domain Windows logs on to.",
        "ok DefaultPassword: the logon secret holds the stored password.",
        "ok AutoLogonCount: is not set: automatic logon has no count.",
        "ok LegalNoticeCaption: is not set or empty: no legal notice holds up the start.",
        "ok LegalNoticeText: is not set or empty: no legal notice holds up the start.",
        "ok legalnoticecaption: is not set or empty: no legal notice holds up the start.",
        "ok legalnoticetext: is not set or empty: no legal notice holds up the start.",
        "ok DevicePasswordLessBuildVersion: is not 2: Windows takes a Microsoft account's password at sign-in.",
        "ok EAS\\Policies: holds no Exchange ActiveSync password rules.",
        "ok Entra ID: CORP\\alice is not an Entra ID account.",
        "ok LAPS: no LAPS policy is set here: none manages the stored account's password.",
        "ok Assigned Access: is not configured: no kiosk of Windows' own writes the logon key.",
        "ok IgnoreShiftOverride: is not the text 1: holding Shift at start-up skips the automatic logon, a way out of a "
        "kiosk; the text 1 closes it.",
        "ok credentials: Windows takes CORP\\alice with the stored password.",
        "ok CachedLogonsCount: is not 0: once the account has logged on, Windows can log it on at the start without a "
        "domain controller.",
        "ok settings key: only SYSTEM and Administrators have access to it.",
        "0 failed, 0 warnings: this machine logs on by itself at its next start.",
    };
    // After the sums, apart, the last start: Wine's event logs read nothing.
    std::vector<std::string> lines = Lines(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(0u, lines.back().find("warn last start: ")) << lines.back();
    lines.pop_back();
    EXPECT_EQ(expected, lines);
    ASSERT_FALSE(api.logons.empty());
    const RecordedLogon& logon = api.logons.back();
    EXPECT_EQ(L"alice", logon.user);
    EXPECT_EQ(L"CORP", logon.domain);
    EXPECT_EQ(L"Pa55 word", logon.password);
    EXPECT_EQ(static_cast<DWORD>(LOGON32_LOGON_INTERACTIVE), logon.logonType);
    EXPECT_EQ(static_cast<DWORD>(LOGON32_PROVIDER_DEFAULT), logon.provider);
    EXPECT_EQ(0u, api.OpenTokens());
}

TEST_F(CfgCommands, CheckFindsWhatStopsTheLogon)
{
    using Change = std::function<void(RegistrySandbox&, RegistryApiRecorder&)>;
    struct Case
    {
        const char* label;
        Change change;
        const char* line;       // the start of the line that tells
        int exitCode;
    };
    const std::string computer = ComputerName();
    ASSERT_FALSE(computer.empty());
    const Case cases[] = {
        { "AutoAdminLogon 0 in the logon key", [](RegistrySandbox& r, RegistryApiRecorder&) {
              r.SetString(LOGON_KEY, "AutoAdminLogon", "0"); },
          "fail AutoAdminLogon: is not the text 1: the settings are not applied: run \"kestrovecfg apply\".", 5 },
        { "AutoAdminLogon missing", [](RegistrySandbox& r, RegistryApiRecorder&) { r.Delete(LOGON_KEY, "AutoAdminLogon"); },
          "fail AutoAdminLogon: is not the text 1: the settings are not applied", 5 },
        { "AutoAdminLogon 1 as a number, as Microsoft's repair of a kiosk writes it", [](RegistrySandbox& r, RegistryApiRecorder&) {
              r.SetDword(LOGON_KEY, "AutoAdminLogon", 1); },
          "warn AutoAdminLogon: is 1 as a REG_DWORD", 0 },
        { "AutoAdminLogon 1 as REG_EXPAND_SZ", [](RegistrySandbox& r, RegistryApiRecorder&) {
              r.SetString(LOGON_KEY, "AutoAdminLogon", "1", REG_EXPAND_SZ); },
          "fail AutoAdminLogon:", 5 },
        { "switched off in the settings and applied", [](RegistrySandbox&, RegistryApiRecorder&) {
              Set({ "/user:alice", "/domain:CORP", "/disable" }, "Pa55 word\n");
              Apply(); },
          "fail AutoAdminLogon: is not the text 1: automatic logon is switched off in the settings: run "
          "\"kestrovecfg set /enable\", then \"kestrovecfg apply\".", 5 },
        { "the user name in other letters", [](RegistrySandbox& r, RegistryApiRecorder&) {
              r.SetString(LOGON_KEY, "DefaultUserName", "ALICE"); },
          "ok DefaultUserName:", 0 },
        { "another user name", [](RegistrySandbox& r, RegistryApiRecorder&) {
              r.SetString(LOGON_KEY, "DefaultUserName", "bob"); },
          "fail DefaultUserName: is missing or not the stored user name alice", 5 },
        { "no user name", [](RegistrySandbox& r, RegistryApiRecorder&) { r.Delete(LOGON_KEY, "DefaultUserName"); },
          "fail DefaultUserName:", 5 },
        { "the domain name in other letters", [](RegistrySandbox& r, RegistryApiRecorder&) {
              r.SetString(LOGON_KEY, "DefaultDomainName", "corp"); },
          "ok DefaultDomainName:", 0 },
        { "no domain name, only DefaultDomain", [](RegistrySandbox& r, RegistryApiRecorder&) {
              r.Delete(LOGON_KEY, "DefaultDomainName"); },
          "fail DefaultDomainName: is missing or not CORP", 5 },
        { "another domain name", [](RegistrySandbox& r, RegistryApiRecorder&) {
              r.SetString(LOGON_KEY, "DefaultDomainName", "ELSEWHERE"); },
          "fail DefaultDomainName:", 5 },
        { "no domain: the computer's name", [computer](RegistrySandbox& r, RegistryApiRecorder& a) {
              r.SetString(SETTINGS_KEY, "DefaultDomain", "");
              r.SetString(LOGON_KEY, "DefaultDomainName", computer);
              a.accounts[L"alice"].flags = UF_DONT_EXPIRE_PASSWD; },
          "ok DefaultDomainName:", 0 },
        { "no domain, the old domain name left", [](RegistrySandbox& r, RegistryApiRecorder& a) {
              r.SetString(SETTINGS_KEY, "DefaultDomain", "");
              a.accounts[L"alice"].flags = UF_DONT_EXPIRE_PASSWD; },
          "fail DefaultDomainName:", 5 },
        { "the secret holds another password", [](RegistrySandbox&, RegistryApiRecorder& a) {
              a.heldSecret = L"Pa55 word, old"; },
          "fail DefaultPassword: the logon secret holds another password than the stored one", 5 },
        { "the secret differs only in case", [](RegistrySandbox&, RegistryApiRecorder& a) {
              a.heldSecret = L"PA55 WORD"; },
          "fail DefaultPassword:", 5 },
        { "neither secret nor plain text", [](RegistrySandbox&, RegistryApiRecorder& a) { a.secretHeld = false; },
          "fail DefaultPassword: Windows has no password for the logon", 5 },
        { "a plain text besides the secret", [](RegistrySandbox& r, RegistryApiRecorder&) {
              r.SetString(LOGON_KEY, "DefaultPassword", "Pa55 word"); },
          "warn DefaultPassword: a plain-text password is in the logon key", 0 },
        { "a plain text and no secret", [](RegistrySandbox& r, RegistryApiRecorder& a) {
              a.secretHeld = false;
              r.SetString(LOGON_KEY, "DefaultPassword", "Pa55 word"); },
          "warn DefaultPassword: a plain-text password", 0 },
        { "an empty stored password", [](RegistrySandbox& r, RegistryApiRecorder&) {
              r.SetBytes(SETTINGS_KEY, "DefaultPassword", REG_BINARY, ""); },
          "warn DefaultPassword: the stored password is empty: Windows then logs on once", 0 },
        { "the secret cannot be read", [](RegistrySandbox&, RegistryApiRecorder& a) {
              a.faults.push_back({ "LsaRetrievePrivateData", "", STATUS_ACCESS_DENIED }); },
          "warn DefaultPassword: the logon secret cannot be read here", 0 },
        { "no logons left", [](RegistrySandbox& r, RegistryApiRecorder&) { r.SetDword(LOGON_KEY, "AutoLogonCount", 0); },
          "fail AutoLogonCount: is 0: no automatic logons are left: delete the value (reg delete "
          "\"HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon\" /v AutoLogonCount /f /reg:64), then "
          "run \"kestrovecfg apply\".", 5 },
        { "three logons left", [](RegistrySandbox& r, RegistryApiRecorder&) {
              r.SetDword(LOGON_KEY, "AutoLogonCount", 3); },
          "warn AutoLogonCount: is 3: that many automatic logons are left", 0 },
        { "a count as text", [](RegistrySandbox& r, RegistryApiRecorder&) {
              r.SetString(LOGON_KEY, "AutoLogonCount", "0"); },
          "warn AutoLogonCount: is not a REG_DWORD", 0 },
        { "a legal notice caption", [](RegistrySandbox& r, RegistryApiRecorder&) {
              r.SetString(LOGON_KEY, "LegalNoticeCaption", "Notice"); },
          "fail LegalNoticeCaption: is not empty: the start waits at the legal notice", 5 },
        { "a legal notice text", [](RegistrySandbox& r, RegistryApiRecorder&) {
              r.SetString(LOGON_KEY, "LegalNoticeText", "Authorised use only."); },
          "fail LegalNoticeText: is not empty", 5 },
        { "a legal notice caption by policy", [](RegistrySandbox& r, RegistryApiRecorder&) {
              r.SetString(POLICY_KEY, "legalnoticecaption", "Notice"); },
          "fail legalnoticecaption: is not empty", 5 },
        { "a legal notice text by policy", [](RegistrySandbox& r, RegistryApiRecorder&) {
              r.SetString(POLICY_KEY, "legalnoticetext", "Authorised use only."); },
          "fail legalnoticetext: is not empty", 5 },
        { "empty legal notices, as Windows keeps them", [](RegistrySandbox& r, RegistryApiRecorder&) {
              r.SetString(LOGON_KEY, "LegalNoticeCaption", "");
              r.SetString(POLICY_KEY, "legalnoticetext", ""); },
          "ok LegalNoticeCaption:", 0 },
        { "a stored password that cannot be unprotected", [](RegistrySandbox& r, RegistryApiRecorder&) {
              r.SetBytes(SETTINGS_KEY, "DefaultPassword", REG_BINARY, "not protected data"); },
          "fail credentials: the stored password (DefaultPassword in the settings key) was protected on another "
          "machine or damaged", 5 },
        { "the password refused", [](RegistrySandbox&, RegistryApiRecorder& a) {
              a.faults.push_back({ "LogonUserW", "", ERROR_LOGON_FAILURE }); },
          "fail credentials: Windows refuses the stored account and password: ", 5 },
        { "the settings key readable by users", [](RegistrySandbox& r, RegistryApiRecorder&) {
              r.SetSecurity(SETTINGS_KEY, "D:P(A;CI;KA;;;SY)(A;CI;KA;;;BA)(A;CI;KR;;;BU)"); },
          "warn settings key: grants access to others than SYSTEM and Administrators", 0 },
        { "the settings key writable by everyone", [](RegistrySandbox& r, RegistryApiRecorder&) {
              r.SetSecurity(SETTINGS_KEY, "D:P(A;CI;KA;;;SY)(A;CI;KA;;;BA)(A;CI;KW;;;WD)"); },
          "warn settings key:", 0 },
        { "a deny for guests, open to no one else", [](RegistrySandbox& r, RegistryApiRecorder&) {
              r.SetSecurity(SETTINGS_KEY, "D:P(D;CI;KA;;;BG)(A;CI;KA;;;SY)(A;CI;KA;;;BA)"); },
          "ok settings key:", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RegistrySandbox sandbox;
        RegistryApiRecorder calls;
        SetUpAndApply();
        c.change(sandbox, calls);

        CommandRun run = Check();

        EXPECT_EQ(c.exitCode, run.exitCode) << run.out;
        EXPECT_NE("", LineStarting(run.out, c.line)) << run.out;
        std::vector<std::string> lines = Lines(run.out);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(c.exitCode == 0 ? "0 failed," : "1 failed,", lines[lines.size() - 2].substr(0, 9));
        EXPECT_EQ("", run.err);
        EXPECT_EQ(0u, calls.OpenTokens());
    }
}

TEST_F(CfgCommands, CheckWithoutSettingsOrRightsSaysSoOnStandardError)
{
    struct Case
    {
        const char* label;
        std::function<void(RegistrySandbox&)> prepare;
        int exitCode;
        const char* err;
    };
    const Case cases[] = {
        { "never set up", [](RegistrySandbox&) {}, 2, "kestrovecfg: Error opening registry to read values, run setup.\r\n" },
        { "no user name", [](RegistrySandbox& r) { r.SetString(SETTINGS_KEY, "DefaultDomain", "CORP"); }, 2,
          "kestrovecfg: Error getting DefaultUserName registry values, run setup.\r\n" },
        { "the settings key closed", [](RegistrySandbox& r) { r.SetSecurity(SETTINGS_KEY, "D:P"); }, 3,
          "kestrovecfg: cannot open the settings key: " },
        { "the logon key closed", [](RegistrySandbox& r) {
              r.SetString(SETTINGS_KEY, "DefaultUserName", "alice");
              r.SetSecurity(LOGON_KEY, "D:P"); },
          3, "kestrovecfg: cannot open the logon key: " },
        { "the policy key closed", [](RegistrySandbox& r) {
              r.SetString(SETTINGS_KEY, "DefaultUserName", "alice");
              r.SetSecurity(POLICY_KEY, "D:P"); },
          3, "kestrovecfg: cannot open the policy key " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RegistrySandbox sandbox;
        c.prepare(sandbox);
        CommandRun run = Check();
        EXPECT_EQ(c.exitCode, run.exitCode);
        EXPECT_EQ("", run.out);
        EXPECT_EQ(0u, run.err.find(c.err)) << run.err;
    }
}

TEST_F(CfgCommands, CheckChangesNothing)
{
    SetUpAndApply();
    // Something for every finding to look at.
    registry.SetString(LOGON_KEY, "DefaultPassword", "left behind");
    registry.SetString(LOGON_KEY, "LegalNoticeCaption", "Notice");
    registry.SetDword(LOGON_KEY, "AutoLogonCount", 0);
    registry.SetString(POLICY_KEY, "legalnoticetext", "Authorised use only.");
    registry.SetSecurity(SETTINGS_KEY, "D:P(A;CI;KA;;;SY)(A;CI;KA;;;BA)(A;CI;KR;;;BU)");
    api.heldSecret = L"older";
    const KeySnapshot before = registry.Snapshot("");
    const std::string daclBefore = registry.Dacl(SETTINGS_KEY);
    api.log.clear();
    api.secrets.clear();

    CommandRun run = Check();

    EXPECT_EQ(5, run.exitCode);
    EXPECT_TRUE(before == registry.Snapshot(""));
    EXPECT_EQ(daclBefore, registry.Dacl(SETTINGS_KEY));
    EXPECT_TRUE(api.secrets.empty());
    EXPECT_TRUE(api.secretHeld);
    EXPECT_EQ(L"older", api.heldSecret);
    // Nothing under way: not even a look at the writer lock.
    for (const std::string& call : api.log) {
        EXPECT_TRUE(call == "LsaOpenPolicy" || call == "LsaRetrievePrivateData" || call == "CryptUnprotectData"
                    || call == "LogonUserW")
            << call;
    }
    EXPECT_EQ(0u, api.OpenTokens());
}

TEST_F(CfgCommands, EveryRefusalOfTheAccountStopsSetApplyAndCheck)
{
    for (LONG refusal : REFUSALS) {
        SCOPED_TRACE(refusal);
        const std::string reason = SystemText(refusal);
        ASSERT_FALSE(reason.empty());
        RegistrySandbox sandbox;
        RegistryApiRecorder calls;
        calls.faults.push_back({ "LogonUserW", "", refusal });

        CommandRun set = Set({ "/user:alice", "/domain:CORP" }, "Pa55 word\n");
        EXPECT_EQ(5, set.exitCode);
        EXPECT_EQ("", set.out);
        EXPECT_EQ("kestrovecfg: Windows refuses the logon of CORP\\alice, so nothing was stored: " + reason + "\r\n",
                  set.err);
        EXPECT_FALSE(sandbox.KeyExists(SETTINGS_KEY));

        // Stored unchecked, then applied and checked against the refusal.
        ASSERT_EQ(0, Set({ "/user:alice", "/domain:CORP", "/noverify" }, "Pa55 word\n").exitCode);
        sandbox.SetString(LOGON_KEY, "AutoAdminLogon", "0");
        const KeySnapshot logonBefore = sandbox.Snapshot(LOGON_KEY);
        calls.writes.clear();
        CommandRun apply = Apply();
        EXPECT_EQ(5, apply.exitCode);
        EXPECT_EQ("", apply.out);
        EXPECT_EQ("kestrovecfg: Windows refuses the logon of CORP\\alice, so nothing was written: " + reason + "\r\n",
                  apply.err);
        EXPECT_TRUE(logonBefore == sandbox.Snapshot(LOGON_KEY));
        EXPECT_TRUE(calls.writes.empty());
        EXPECT_TRUE(calls.secrets.empty());

        CommandRun check = Check();
        EXPECT_EQ(5, check.exitCode);
        EXPECT_EQ("fail credentials: Windows refuses the stored account and password: " + RefusalWords(refusal),
                  LineStarting(check.out, "fail credentials:"));
        EXPECT_EQ("", check.err);
    }
}

TEST_F(CfgCommands, TheAccountIsAskedAboutOnlyWhenALogonWouldUseIt)
{
    struct Case
    {
        const char* label;
        std::function<CommandRun()> command;
        int exitCode;
        size_t logons;
    };
    auto stored = [](const char* enable, const char* password) {
        return [enable, password] {
            Set({ "/user:alice", "/noverify", enable }, password);
            return Apply();
        };
    };
    const Case cases[] = {
        { "set", [] { return Set({ "/user:alice" }, "pw\n"); }, 5, 1 },
        { "set /disable: still a password to check", [] { return Set({ "/user:alice", "/disable" }, "pw\n"); }, 5, 1 },
        { "set /noverify", [] { return Set({ "/user:alice", "/noverify" }, "pw\n"); }, 0, 0 },
        { "set /nopassword", [] { return Set({ "/user:alice", "/nopassword" }); }, 0, 0 },
        { "apply", stored("/enable", "pw\n"), 5, 1 },
        // Switching automatic logon off works whatever became of the account.
        { "apply, switched off", stored("/disable", "pw\n"), 0, 0 },
        { "apply, an empty password",
          [] {
              Set({ "/user:alice", "/nopassword" });
              return Apply();
          },
          0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RegistrySandbox sandbox;
        RegistryApiRecorder calls;
        calls.faults.push_back({ "LogonUserW", "", ERROR_LOGON_FAILURE });
        CommandRun run = c.command();
        EXPECT_EQ(c.exitCode, run.exitCode) << run.err;
        EXPECT_EQ(c.logons, calls.logons.size());
    }
}

// A password the logon secret cannot hold is refused by set before
// anything is written, by the rule apply keeps to: set never says it stored
// what no apply could give to Windows.
TEST_F(CfgCommands, APasswordTheSecretCannotHoldIsNeverStored)
{
    const std::string refusal =
        "kestrovecfg: The password must be at most 32767 characters, as many as the logon secret holds.\r\n";
    for (size_t length : { size_t(32767), size_t(32768), size_t(40000) }) {
        SCOPED_TRACE(length);
        FreshCase();
        RegistryApiRecorder api;
        CommandRun set = Set({ "/user:alice", "/noverify" }, std::string(length, 'p') + "\n");
        if (length <= 32767) {
            EXPECT_EQ(0, set.exitCode) << set.err;
            EXPECT_EQ(0, Apply().exitCode);
            EXPECT_EQ(std::wstring(length, L'p'), api.heldSecret);
        } else {
            EXPECT_EQ(1, set.exitCode);
            EXPECT_EQ(refusal, set.err);
            EXPECT_FALSE(registry.KeyExists(SETTINGS_KEY));
        }
    }
    // One stored by other means: apply refuses it by the same rule, and
    // writes nothing.
    FreshCase();
    RegistryApiRecorder api;
    registry.SetBytes(SETTINGS_KEY, "DefaultUserName", REG_SZ, SzData("alice"));
    registry.SetBytes(SETTINGS_KEY, "DefaultPassword", REG_BINARY, Protect(std::string(40000, 'p')));
    registry.SetString(SETTINGS_KEY, "AutoAdminLogon", "0");
    CommandRun apply = Apply();
    EXPECT_EQ(4, apply.exitCode);
    EXPECT_FALSE(registry.Get(LOGON_KEY, "DefaultUserName").exists);
}

TEST_F(CfgCommands, SetNamesEveryValueItCouldNotWrite)
{
    struct Case
    {
        const char* label;
        Fault fault;
        int exitCode;
        std::string err;
    };
    std::vector<Case> cases;
    for (const char* name : { "DefaultUserName", "DefaultPassword", "DefaultDomain", "AutoAdminLogon", "ForceKestrove",
                              "DialogDelay" }) {
        cases.push_back({ name, { "RegSetValueExA", name, ERROR_INVALID_PARAMETER }, 4,
                          std::string("kestrovecfg: cannot write ") + name + " into the settings key: "
                              + SystemText(ERROR_INVALID_PARAMETER) + "\r\n" });
    }
    cases.push_back({ "denied", { "RegSetValueExA", "DialogDelay", ERROR_ACCESS_DENIED }, 3,
                      "kestrovecfg: cannot write DialogDelay into the settings key: " + SystemText(ERROR_ACCESS_DENIED)
                          + "\r\n" });
    cases.push_back({ "protection", { "CryptProtectData", "", ERROR_ENCRYPTION_FAILED }, 4,
                      "kestrovecfg: cannot write DefaultPassword into the settings key: "
                          + SystemText(ERROR_ENCRYPTION_FAILED) + "\r\n" });
    cases.push_back({ "the DACL", { "RegSetKeySecurity", "", ERROR_INVALID_PARAMETER }, 4,
                      "kestrovecfg: cannot restrict the settings key to SYSTEM and Administrators, so nothing was "
                      "written: " + SystemText(ERROR_INVALID_PARAMETER) + "\r\n" });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RegistrySandbox sandbox;
        RegistryApiRecorder calls;
        calls.faults.push_back(c.fault);
        CommandRun run = Set({ "/user:alice", "/domain:CORP" }, "pw\n");
        EXPECT_EQ(c.exitCode, run.exitCode);
        EXPECT_EQ("", run.out);
        EXPECT_EQ(c.err, run.err);
    }
}

TEST_F(CfgCommands, ApplyNamesEveryValueItCouldNotWrite)
{
    struct Case
    {
        const char* label;
        Fault fault;
        int exitCode;
        std::string err;
    };
    const std::string invalid = SystemText(ERROR_INVALID_PARAMETER);
    std::vector<Case> cases;
    for (const char* name : { "DefaultUserName", "DefaultDomain", "DefaultDomainName", "AutoAdminLogon",
                              "ForceKestrove", "DontDisplayLastUserName" }) {
        cases.push_back({ name, { "RegSetValueExA", name, ERROR_INVALID_PARAMETER }, 4,
                          std::string("kestrovecfg: cannot write ") + name + " into the logon key: " + invalid
                              + "\r\n" });
    }
    cases.push_back({ "denied", { "RegSetValueExA", "ForceKestrove", ERROR_ACCESS_DENIED }, 3,
                      "kestrovecfg: cannot write ForceKestrove into the logon key: " + SystemText(ERROR_ACCESS_DENIED)
                          + "\r\n" });
    cases.push_back({ "the secret", { "LsaStorePrivateData", "store", STATUS_ACCESS_DENIED }, 3,
                      "kestrovecfg: cannot store the password as the logon secret DefaultPassword: "
                          + SystemText(ERROR_ACCESS_DENIED) + "\r\n" });
    cases.push_back({ "the plain text", { "RegDeleteValueA", "DefaultPassword", ERROR_INVALID_PARAMETER }, 4,
                      "kestrovecfg: cannot delete the plain-text DefaultPassword from the logon key: " + invalid
                          + "\r\n" });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RegistrySandbox sandbox;
        RegistryApiRecorder calls;
        ASSERT_EQ(0, Set({ "/user:alice", "/domain:CORP" }, "pw\n").exitCode);
        sandbox.SetString(LOGON_KEY, "DefaultPassword", "plain");
        calls.writes.clear();
        calls.faults.push_back(c.fault);
        CommandRun run = Apply();
        EXPECT_EQ(c.exitCode, run.exitCode);
        EXPECT_EQ("", run.out);
        EXPECT_EQ(c.err, run.err);
        // After the user name, a failure stops nothing else.
        bool userNameFailed = c.fault.name == "DefaultUserName";
        EXPECT_EQ(userNameFailed ? 1u : 6u, calls.writes.size());
    }
}

TEST_F(CfgCommands, ApplyWritesTheDomainWhereWindowsReadsIt)
{
    struct Case
    {
        const char* domain;
        std::string domainName;
    };
    const Case cases[] = { { "CORP", "CORP" }, { "", ComputerName() } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.domain);
        RegistrySandbox sandbox;
        RegistryApiRecorder calls;
        ASSERT_EQ(0, Set({ "/user:alice", std::string("/domain:") + c.domain }, "pw\n").exitCode);
        calls.writes.clear();
        CommandRun run = Apply();
        EXPECT_EQ(0, run.exitCode) << run.err;
        EXPECT_EQ("Kestrove finished updating registry.\r\n", run.out);
        EXPECT_EQ((std::vector<std::string>{ "DefaultUserName", "DefaultDomain", "DefaultDomainName", "AutoAdminLogon",
                                             "ForceKestrove", "DontDisplayLastUserName" }),
                  calls.Names());
        RegValue value = sandbox.Get(LOGON_KEY, "DefaultDomainName");
        EXPECT_EQ(static_cast<DWORD>(REG_SZ), value.type);
        EXPECT_EQ(SzData(c.domainName), value.data);
        EXPECT_EQ(SzData(c.domain), sandbox.Get(LOGON_KEY, "DefaultDomain").data);
    }
}

TEST_F(CfgCommands, RemoveNamesEveryValueItCouldNotRemove)
{
    struct Case
    {
        Fault fault;
        std::string err;
    };
    const std::string invalid = SystemText(ERROR_INVALID_PARAMETER);
    std::vector<Case> cases;
    // The names both keys share fail in both.
    for (const char* name : { "DefaultPassword", "DefaultDomain", "AutoAdminLogon", "ForceKestrove" }) {
        cases.push_back({ { "RegDeleteValueA", name, ERROR_INVALID_PARAMETER },
                          std::string("kestrovecfg: cannot delete ") + name + " from the logon key: " + invalid
                              + "\r\nkestrovecfg: cannot delete " + name + " from the settings key: " + invalid
                              + "\r\n" });
    }
    cases.push_back({ { "RegDeleteValueA", "DontDisplayLastUserName", ERROR_INVALID_PARAMETER },
                      "kestrovecfg: cannot delete DontDisplayLastUserName from the logon key: " + invalid + "\r\n" });
    for (const char* name : { "DefaultUserName", "DialogDelay" }) {
        cases.push_back({ { "RegDeleteValueA", name, ERROR_INVALID_PARAMETER },
                          std::string("kestrovecfg: cannot delete ") + name + " from the settings key: " + invalid
                              + "\r\n" });
    }
    cases.push_back({ { "LsaStorePrivateData", "clear", STATUS_INVALID_PARAMETER },
                      "kestrovecfg: cannot clear the logon secret DefaultPassword: " + invalid + "\r\n" });
    cases.push_back({ { "RegDeleteKeyA", "Kestrove", ERROR_INVALID_PARAMETER },
                      "kestrovecfg: cannot delete the settings key: " + invalid + "\r\n" });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault.call + " " + c.fault.name);
        RegistrySandbox sandbox;
        RegistryApiRecorder calls;
        ASSERT_EQ(0, Set({ "/user:alice", "/domain:CORP" }, "pw\n").exitCode);
        ASSERT_EQ(0, Apply().exitCode);
        calls.faults.push_back(c.fault);
        CommandRun run = RunCommand([] { return RunRemove(0, NULL); });
        EXPECT_EQ(4, run.exitCode);
        EXPECT_EQ("", run.out);
        EXPECT_EQ(c.err, run.err);
    }
}

TEST_F(CfgCommands, RemoveLeavesTheDomainNameToWindows)
{
    SetUpAndApply();
    CommandRun run = RunCommand([] { return RunRemove(0, NULL); });
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_EQ("Automatic logon removed.\r\n", run.out);
    EXPECT_EQ((std::vector<std::string>{ "DefaultDomainName", "DefaultUserName" }), registry.ValueNames(LOGON_KEY));
    EXPECT_EQ("CORP", registry.Get(LOGON_KEY, "DefaultDomainName").Text());
}

TEST_F(CfgCommands, ExitCodesOfEveryCommand)
{
    struct Case
    {
        const char* label;
        std::function<void(RegistrySandbox&)> prepare;
        std::function<CommandRun()> command;
        int exitCode;
    };
    auto stored = [](RegistrySandbox&) { Set({ "/user:alice", "/domain:CORP" }, "pw\n"); };
    auto closed = [](RegistrySandbox& r) {
        Set({ "/user:alice" }, "pw\n");
        r.SetSecurity(SETTINGS_KEY, "D:P");
    };
    auto none = [](RegistrySandbox&) {};
    auto show = [] { return RunCommand(RunShow); };
    auto remove = [] { return RunCommand([] { return RunRemove(0, NULL); }); };
    const Case cases[] = {
        { "set", none, [] { return Set({ "/user:alice" }, "pw\n"); }, 0 },
        { "set, an unknown option", none, [] { return Set({ "/user:alice", "/verify" }, "pw\n"); }, 1 },
        { "set, no user name", none, [] { return Set({ "/domain:CORP" }, "pw\n"); }, 1 },
        { "set, no password given", none, [] { return Set({ "/user:alice" }); }, 1 },
        { "set, the key closed", closed, [] { return Set({ "/user:alice" }, "pw\n"); }, 3 },
        { "show", stored, show, 0 },
        { "show, never set up", none, show, 2 },
        { "show, the key closed", closed, show, 3 },
        { "apply", stored, Apply, 0 },
        { "apply, never set up", none, Apply, 2 },
        { "apply, the key closed", closed, Apply, 3 },
        { "apply, the logon key read-only", [](RegistrySandbox& r) {
              Set({ "/user:alice" }, "pw\n");
              r.DenyWrite(LOGON_KEY); },
          Apply, 3 },
        { "remove", stored, remove, 0 },
        { "remove, never set up", none, remove, 0 },
        { "remove, the logon key read-only", [](RegistrySandbox& r) { r.DenyWrite(LOGON_KEY); }, remove, 3 },
        { "remove /keeplogon", stored, [] {
              return RunCommand([] {
                  char option[] = "/KeepLogon";
                  char* argv[] = { option };
                  return RunRemove(1, argv);
              }); },
          0 },
        { "check", [](RegistrySandbox&) { SetUpAndApply(); }, Check, 0 },
        { "check, not applied", stored, Check, 5 },
        { "check, never set up", none, Check, 2 },
        { "check, the key closed", closed, Check, 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RegistrySandbox sandbox;
        RegistryApiRecorder calls;
        c.prepare(sandbox);
        CommandRun run = c.command();
        EXPECT_EQ(c.exitCode, run.exitCode) << run.out << run.err;
    }
}

TEST_F(CfgCommands, NoPasswordInTheOutputOfCheckOrShow)
{
    // RunCommand() looks at every output; here the password is everywhere it could be.
    SetUpAndApply();
    registry.SetString(LOGON_KEY, "DefaultPassword", "Pa55 word");
    registry.SetString(LOGON_KEY, "LegalNoticeText", "Pa55");
    api.heldSecret = L"Pa55 word, old";
    CommandRun check = Check();
    EXPECT_EQ(5, check.exitCode);
    CommandRun show = RunCommand(RunShow);
    EXPECT_EQ(0, show.exitCode);
}

// At a console the password is typed with the echo off; when the echo cannot
// be switched off, nothing is read and nothing is stored.
TEST_F(CfgCommands, NoPasswordIsReadWhileTheConsoleEchoesIt)
{
    api.faults.push_back({ "SetConsoleMode", "", ERROR_ACCESS_DENIED });
    CommandRun run = RunCommand([&] {
        // Its standard input taken for a console's.
        api.console = GetStdHandle(STD_INPUT_HANDLE);
        std::vector<std::string> args = { "/user:alice", "/noverify" };
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(&arg[0]);
        return RunSet(static_cast<int>(argv.size()), argv.data());
    }, "Pa55word\r\n");

    EXPECT_EQ(4, run.exitCode);
    EXPECT_TRUE(Contains(run.err, "the console's echo cannot be switched off, so no password was read")) << run.err;
    EXPECT_FALSE(Contains(run.err, "Password:")) << "no prompt without the echo off";
    EXPECT_FALSE(registry.KeyExists(SETTINGS_KEY));
}
