/*
 * Carries out kestrovecfg's commands set, show, apply, rotate and remove, and the help and
 * dispatch that reach them. Each Run function parses its own arguments with IsOption and reads the
 * settings key. It tells what goes wrong through a CReport: the first failure fixes the exit code,
 * and later ones are only printed. Commands that touch a managed account first settle a change
 * that was cut off (Settled), then look the account up again before anything else. Registry and
 * account problems become text by the first matching row of s_problemTexts, with plain words added
 * where Windows refuses a new password.
 */
#include "Commands.h"

#include "Console.h"
#include "../account/AccountState.h"
#include "../account/ManagedChange.h"
#include "../eventlog/EventLog.h"
#include "../framework/base/ErrorText.h"
#include "../framework/base/Memory.h"
#include "../framework/base/RegKey.h"
#include "../framework/base/Unicode.h"
#include "../framework/base/WholeNumber.h"
#include "../registry/LogonState.h"
#include "../registry/LogonValues.h"
#include "../registry/RegistryApi.h"
#include "../registry/Settings.h"
#include "../registry/Texts.h"

#include <lm.h>
#include <string.h>

// Windows LAPS manages the account's password (winerror.h of newer SDKs).
#ifndef ERROR_POLICY_CONTROLLED_ACCOUNT
#define ERROR_POLICY_CONTROLLED_ACCOUNT 8654L
#endif

// Printed to standard output, exit code 0, when help is asked for. Printed to standard error, exit
// code 1, after an unknown command or option.
const char szUsage[] =
    "kestrovecfg: Kestrove's automatic logon settings from the command line.\r\n"
    "\r\n"
    "  kestrovecfg set /user:NAME [/domain:NAME] [/delay:MS] [/enable | /disable] [/nopassword] [/noverify]\r\n"
    "      Stores the settings as \"kestrove setup\" does, a person's password, which\r\n"
    "      ends Kestrove's management of the account. The password is read\r\n"
    "      from standard input (one line), or asked for twice at a console\r\n"
    "      without echo; /nopassword stores an empty one. There is no password\r\n"
    "      option, so that no password shows in a process list or a history.\r\n"
    "      Windows is asked first whether the account can log on with it;\r\n"
    "      /noverify stores it unchecked (an account that is made later).\r\n"
    "  kestrovecfg set /user:NAME /managed [/delay:MS] [/enable | /disable]\r\n"
    "      A local kiosk account whose password Kestrove makes itself (no\r\n"
    "      person knows it): made if missing, its password set and applied.\r\n"
    "  kestrovecfg rotate [/olderthan:DAYS]\r\n"
    "      A new password for the managed account, in step with the settings\r\n"
    "      and the logon secret; with /olderthan only when the last is that old.\r\n"
    "  kestrovecfg show\r\n"
    "      Prints what is stored and what the logon key holds now, one\r\n"
    "      \"Name: value\" a line; never a password.\r\n"
    "  kestrovecfg apply\r\n"
    "      Writes the stored settings into the logon key and the logon secret,\r\n"
    "      as \"kestrove\" does, without a window, once Windows has taken the\r\n"
    "      stored account and password.\r\n"
    "  kestrovecfg remove [/deleteaccount]\r\n"
    "      Takes automatic logon away, as \"kestrove remove\" does; the account\r\n"
    "      stays, unless /deleteaccount and Kestrove made it.\r\n"
    "  kestrovecfg check [/json]\r\n"
    "      Tells whether this machine will log on by itself at its next start,\r\n"
    "      and if not, why: one \"ok\", \"warn\" or \"fail\" line a finding;\r\n"
    "      /json: one line, a JSON object, for programs. Changes nothing.\r\n"
    "  kestrovecfg /?\r\n"
    "      This text.\r\n"
    "\r\n"
    "Run it elevated. Exit codes:\r\n"
    "  0  done\r\n"
    "  1  usage: an unknown command or option, or an entry refused\r\n"
    "  2  not set up: no settings key, no user name in it, or a password\r\n"
    "     this machine cannot read (set it up again here)\r\n"
    "  3  access denied: run elevated\r\n"
    "  4  any other failure\r\n"
    "  5  the account or password was refused, or check found a failure\r\n";

void CReport::Say(int nExitCode, LPCSTR pszText)
{
    // Once m_nExitCode has left EXIT_DONE, later calls only print. For example, an access denied
    // followed by another failure still exits with EXIT_ACCESS_DENIED and keeps the first text.
    if (m_nExitCode == EXIT_DONE) {
        m_nExitCode = nExitCode;
        m_strFirst = pszText;
    }
    // A quiet report still records the code and text; only the printing is skipped.
    if (m_bQuiet)
        return;
    WriteErr("kestrovecfg: ");
    WriteErr(pszText);
    WriteErr("\r\n");
}

void CReport::Failed(LPCSTR pszWhat, LONG lError)
{
    CString strText = SystemErrorText(lError);
    char szText[1200];
    Format(szText, sizeof(szText), "%s: %s", pszWhat, static_cast<LPCSTR>(strText));
    // The caller's words come first, then the system's message for lError. Access denied gives
    // EXIT_ACCESS_DENIED; every other error gives EXIT_FAILED.
    Say(lError == ERROR_ACCESS_DENIED ? EXIT_ACCESS_DENIED : EXIT_FAILED, szText);
}

void CReport::Ended(int nExitCode, LPCSTR pszText)
{
    // The caller chooses the exit code; otherwise it is Say itself.
    Say(nExitCode, pszText);
}

// Each problem in kestrovecfg's words; its %s is the value's name, or the
// key's path. The first row that fits is taken.
static const struct
{
    ProblemKind nKind;
    LPCSTR pszKey;      // NULL: the logon secret
    // A format with at most one %s, filled with problem.Subject().
    LPCSTR pszText;
} s_problemTexts[] = {
    { PROBLEM_KEY_NOT_OPENED, szLogonKey, "cannot open the logon key" },
    { PROBLEM_KEY_NOT_OPENED, szSettingsKey, "cannot open the settings key" },
    { PROBLEM_KEY_NOT_OPENED, szSettingsParentKey, "cannot open HKLM\\%s to delete the settings key" },
    { PROBLEM_KEY_NOT_CREATED, szSettingsKey, "cannot create or open the settings key HKLM\\%s" },
    { PROBLEM_KEY_NOT_RESTRICTED, szSettingsKey,
      "cannot restrict the settings key to SYSTEM and Administrators, so nothing was written" },
    { PROBLEM_KEY_NOT_DELETED, szSettingsKey, "cannot delete the settings key" },
    { PROBLEM_VALUE_NOT_WRITTEN, szLogonKey, "cannot write %s into the logon key" },
    { PROBLEM_VALUE_NOT_WRITTEN, szSettingsKey, "cannot write %s into the settings key" },
    { PROBLEM_VALUE_NOT_DELETED, szLogonKey, "cannot delete %s from the logon key" },
    { PROBLEM_VALUE_NOT_DELETED, szSettingsKey, "cannot delete %s from the settings key" },
    { PROBLEM_PLAIN_TEXT_NOT_DELETED, szLogonKey, "cannot delete the plain-text %s from the logon key" },
    { PROBLEM_SECRET_NOT_STORED, NULL, "cannot store the password as the logon secret %s" },
    { PROBLEM_SECRET_NOT_CLEARED, NULL, "cannot clear the logon secret %s" },
    { PROBLEM_ACCOUNT_NOT_CONVERTED, szSettingsKey,
      "cannot ask Windows about the account: the user name, domain or password has no Unicode form" },
    { PROBLEM_PASSWORD_NOT_MADE, NULL, "cannot make a new password with the system's random generator" },
    { PROBLEM_SECRET_NOT_READ, NULL, "cannot read the logon secret %s, which a change that fails must put back" },
    { PROBLEM_ACCOUNT_NOT_FOUND, NULL, "cannot look up the account %s" },
    { PROBLEM_ACCOUNT_NOT_CREATED, NULL, "cannot create the account %s" },
    { PROBLEM_ACCOUNT_NOT_ADDED, NULL, "cannot add the account %s to the local Users group" },
    { PROBLEM_ACCOUNT_NOT_CHANGED, NULL, "cannot set the password of the account %s" },
    { PROBLEM_ACCOUNT_NOT_DELETED, NULL, "cannot delete the account %s" },
    { PROBLEM_SECRET_NOT_RESTORED, NULL, "cannot give the logon secret %s back the password it held" },
    { PROBLEM_CHANGE_NOT_SETTLED, NULL,
      "Windows refuses the logon of %s for another reason than a wrong password, so whether the change that was "
      "cut off got as far as the account cannot be told (mend that, then run \"kestrovecfg apply\")" },
    { PROBLEM_CHANGE_UNREADABLE, szSettingsKey,
      "cannot read the change under way (%s in the settings key), made on another machine or damaged: store the "
      "settings again with \"kestrovecfg set\"" },
};

// Windows' refusals of a managed account's new password, in plain words.
static const struct
{
    // Compared with Problem.lError. NERR_PasswordTooShort and ERROR_PASSWORD_RESTRICTION share one
    // text.
    LONG lError;
    LPCSTR pszText;
} s_passwordRefusals[] = {
    { NERR_PasswordTooShort,
      "this computer's password policy refuses the new password (its length, complexity or history)" },
    { NERR_PasswordHistConflict, "this computer's password policy refuses a password the account had before" },
    { NERR_PasswordTooRecent,
      "this computer's password policy does not let the password change again so soon (its minimum age)" },
    { NERR_PasswordTooLong, "this computer's password policy refuses a password this long" },
    { NERR_PasswordNotComplexEnough, "this computer's password policy refuses the new password as not complex enough" },
    { ERROR_PASSWORD_RESTRICTION,
      "this computer's password policy refuses the new password (its length, complexity or history)" },
    { ERROR_POLICY_CONTROLLED_ACCOUNT,
      "Windows LAPS controls this account's password, and Kestrove does not take it from LAPS: take the account "
      "out of the LAPS policy, or let Kestrove manage another account" },
};

// Plain words for what Windows says of an account's new password, where
// there are any.
static LPCSTR PasswordRefusalText(const Problem& problem)
{
    // Only a failed account creation or password change gets these words. The same error code
    // under any other kind keeps the system's own message.
    if (problem.nKind != PROBLEM_ACCOUNT_NOT_CHANGED && problem.nKind != PROBLEM_ACCOUNT_NOT_CREATED)
        return NULL;
    for (size_t i = 0; i < ARRAYSIZE(s_passwordRefusals); i++) {
        if (s_passwordRefusals[i].lError == problem.lError)
            return s_passwordRefusals[i].pszText;
    }
    return NULL;
}

void CReport::Failed(const Problem& problem, LPCSTR pszAfter)
{
    // Not set up, or to be set up again: the run window's words, and its own
    // exit code.
    if (problem.NeedsSetUp()) {
        // The table is skipped here: SettingsReadText supplies the words, and the exit code is 2.
        Ended(EXIT_NOT_SET_UP, SettingsReadText(problem));
        return;
    }
    // Stays empty when no row fits, so the message then begins with ": " and the system's text.
    char szWhat[640] = "";
    for (size_t i = 0; i < ARRAYSIZE(s_problemTexts); i++) {
        if (problem.Is(s_problemTexts[i].nKind, s_problemTexts[i].pszKey)) {
            // cch is the count Format returns, so pszAfter lands right after the row's text.
            // Example: "cannot open the logon key, so nothing was removed".
            int cch = Format(szWhat, sizeof(szWhat), s_problemTexts[i].pszText, problem.Subject());
            Format(szWhat + cch, sizeof(szWhat) - cch, "%s", pszAfter);
            break;
        }
    }
    LPCSTR pszPlain = PasswordRefusalText(problem);
    if (pszPlain == NULL) {
        // Without plain words, this is the same as Failed with the system's text for lError.
        Failed(szWhat, problem.lError);
        return;
    }
    char szText[1200];
    Format(szText, sizeof(szText), "%s: %s", szWhat, pszPlain);
    // The plain words take the place of the system's message. The exit code is chosen as in
    // Failed(LPCSTR, LONG).
    Say(problem.lError == ERROR_ACCESS_DENIED ? EXIT_ACCESS_DENIED : EXIT_FAILED, szText);
}

void CReport::FailedAll(const CProblems& problems)
{
    // Every problem is printed; through Say, the first one decides the exit code.
    for (int i = 0; i < problems.GetCount(); i++)
        Failed(problems[i]);
}

// ---- set ----

// "/name:value" or "-name:value"; the name in any letter case.
static BOOL IsOption(LPCSTR pszArg, LPCSTR pszName, LPCSTR* ppszValue)
{
    // Either sign may start an option, so "-user:x" is the same as "/user:x".
    if (pszArg[0] != '/' && pszArg[0] != '-')
        return FALSE;
    size_t cchName = strlen(pszName);
    if (_strnicmp(pszArg + 1, pszName, cchName) != 0)
        return FALSE;
    LPCSTR pszRest = pszArg + 1 + cchName;
    // Without a value, the argument must be the bare name: "/enable" matches, but "/enabled" and
    // "/enable:x" do not.
    if (ppszValue == NULL)
        return *pszRest == 0;
    // With a value, a ':' must follow the name. "/user" alone fails, "/username:x" does not match
    // "user", and "/user:" gives an empty value.
    if (*pszRest != ':')
        return FALSE;
    *ppszValue = pszRest + 1;
    return TRUE;
}

static int UnknownOption(LPCSTR pszArg)
{
    // Never what may be a password typed by mistake: of an option only its
    // name, of anything else nothing.
    if (pszArg[0] == '/' || pszArg[0] == '-') {
        // The name is everything before the first ':', so "/pass:xyz" shows only "/pass".
        CString strName(pszArg, static_cast<int>(strcspn(pszArg, ":")));
        WriteErr("kestrovecfg: unknown option ");
        WriteErr(strName);
    } else {
        WriteErr("kestrovecfg: an argument that is no option (not shown: it may be a password)");
    }
    WriteErr("\r\n\r\n");
    WriteErr(szUsage);
    return EXIT_USAGE;
}

// Asks Windows whether the account logs on with the password; when not, says
// why (never the password) and that WHAT_NOT_DONE, and ends with exit code 5.
// A text that Windows could not even be given is no refusal of Windows':
// it is said as a problem of the apply (an event of its own) with exit code 4.
static BOOL CredentialsTaken(CReport& report, const Settings& settings, LPCSTR pszWhatNotDone, BOOL bApply)
{
    BOOL bAsked = FALSE;
    // bAsked tells whether Windows was asked at all; a failure with bAsked FALSE means the text
    // never reached it.
    LONG lResult = CheckCredentials(settings, &bAsked);
    if (lResult == ERROR_SUCCESS)
        return TRUE;
    // A text with no Unicode form becomes PROBLEM_ACCOUNT_NOT_CONVERTED. When applying, it also
    // goes into the apply event.
    if (!bAsked) {
        CProblems problems;
        problems.AddFailed(PROBLEM_ACCOUNT_NOT_CONVERTED, szSettingsKey, NULL, lResult);
        if (bApply)
            ReportApplied(settings, problems);
        report.FailedAll(problems);
        return FALSE;
    }
    // The refusal has its own event. The text names the account and the system's reason, never the
    // password, and the exit code is EXIT_CHECK_FAILED.
    ReportLogonRefused(settings, lResult);
    CString strAccount = settings.Account();
    char szText[800];
    Format(szText, sizeof(szText), "Windows refuses the logon of %s, so %s: %s", static_cast<LPCSTR>(strAccount),
           pszWhatNotDone, static_cast<LPCSTR>(SystemErrorText(lResult)));
    report.Ended(EXIT_CHECK_FAILED, szText);
    return FALSE;
}

// Writes the settings' values into the logon key and the secret, once
// Windows has taken the account and password, as apply does.
static int ApplySettings(CReport& report, const Settings& settings);

// An account Kestrove may not manage: said, with its event, and nothing done.
static int Refused(CReport& report, const Settings& settings, ManagedRefusal nRefusal)
{
    // Only the outcome, the reason and the account are filled in, which is all this event needs.
    ChangeResult refused;
    refused.nOutcome = CHANGE_REFUSED;
    refused.nRefusal = nRefusal;
    refused.account.strUserName = settings.strUserName;
    refused.account.strDomain = settings.strDomain;
    ReportPasswordChange(refused, FALSE);
    char szText[700];
    // ManagedRefusalText gives a format whose %s is the user name; a refusal exits with 1.
    Format(szText, sizeof(szText), ManagedRefusalText(nRefusal), static_cast<LPCSTR>(settings.strUserName));
    report.Ended(EXIT_USAGE, szText);
    return report.ExitCode();
}

// A change that failed: what went wrong, then whether it was put back or is
// left for the next run.
static void SayChangeFailed(CReport& report, const ChangeResult& change)
{
    // The problems come first, so the first of them (4, or 3 for access denied) is the exit code.
    // The closing line's EXIT_FAILED counts only when the list is empty.
    report.FailedAll(change.problems);
    report.Ended(EXIT_FAILED, change.nOutcome == CHANGE_PUT_BACK ? szChangePutBack : szChangeLeftPending);
}

// A change of a managed account's password that was cut off is settled
// before anything else is done; FALSE, said with its event, when it cannot
// be. Afterwards settings and read hold the settings key as it is.
static BOOL Settled(CReport& report, Settings& settings, SettingsRead& read)
{
    ChangeResult settled;
    // settings and read may come back changed to what the key holds after settling; the callers go
    // on with these.
    SettleManagedChange(settings, read, settled);
    ReportPasswordChange(settled, TRUE);
    char szText[700];
    switch (settled.nOutcome) {
    // Nothing was cut off: nothing is said and the command goes on.
    case CHANGE_NONE:
        return TRUE;
    // Finished or undone: this is told on standard output, and the command goes on.
    case CHANGE_DONE:
    case CHANGE_PUT_BACK:
        Format(szText, sizeof(szText), settled.nOutcome == CHANGE_DONE ? szSettledDone : szSettledPutBack,
               static_cast<LPCSTR>(settled.account.strUserName));
        WriteOut(szText);
        WriteOut("\r\n");
        return TRUE;
    // The account may not be managed: exit code 1, and the command stops.
    case CHANGE_REFUSED:
        Format(szText, sizeof(szText), ManagedRefusalText(settled.nRefusal),
               static_cast<LPCSTR>(settled.account.strUserName));
        report.Ended(EXIT_USAGE, szText);
        return FALSE;
    // Still pending, or an outcome not named here: the problems and the closing line are said, and
    // the command stops.
    case CHANGE_PENDING:
    default:
        SayChangeFailed(report, settled);
        return FALSE;
    }
}

// set /managed: the password is Kestrove's own, made here and given to the
// account, the settings key and the secret in step; then it is applied.
static int SetManaged(CReport& report, Settings& settings)
{
    // Only a local account can be managed; any other exits with 1 before the key is read.
    if (!IsLocalAccount(settings)) {
        report.Ended(EXIT_USAGE, szManagedNotLocal);
        return report.ExitCode();
    }
    // A change cut off earlier is finished or undone first: this one must
    // begin from a whole machine.
    Settings stored;
    // stored holds the key, and settings holds what the command line asks for. Only the key is
    // settled, so the new settings are never changed by it.
    SettingsRead read = ReadSettingsKey(KEY_READ, stored);
    if (!Settled(report, stored, read))
        return report.ExitCode();
    // The lookup comes after settling, so it sees the account as the settled change left it.
    ManagedAccount account = LookUpManagedAccount(settings);
    if (account.nRefusal != MANAGED_ACCEPTED)
        return Refused(report, settings, account.nRefusal);
    // NERR_UserNotFound means the account is created. Any other failure stops before a password is
    // made.
    BOOL bCreate = account.lResult == NERR_UserNotFound;
    if (!bCreate && account.lResult != NERR_Success) {
        CProblems problems;
        problems.AddFailed(PROBLEM_ACCOUNT_NOT_FOUND, NULL, settings.strUserName, account.lResult);
        report.FailedAll(problems);
        return report.ExitCode();
    }
    CProblems problems;
    // The IsEmpty test below takes an empty list as MakePassword's success.
    problems.AddFailed(PROBLEM_PASSWORD_NOT_MADE, NULL, szValuePassword,
                       MakePassword(settings.strPassword, ManagedPasswordLength()));
    if (!problems.IsEmpty()) {
        report.FailedAll(problems);
        return report.ExitCode();
    }
    // Set only after every check, on the settings handed to the change.
    settings.bManaged = TRUE;
    // Applied as part of the change: the logon key names the account whose
    // password the secret holds before the change is done.
    ChangeResult change;
    ChangeManagedPassword(settings, bCreate, TRUE, change);
    ReportPasswordChange(change, FALSE);
    // Anything but CHANGE_DONE stops before the success events and lines; SayChangeFailed tells
    // whether the change was put back.
    if (change.nOutcome != CHANGE_DONE) {
        SayChangeFailed(report, change);
        return report.ExitCode();
    }
    ReportSettingsStored(settings);
    // An empty CProblems: the apply event records no problem.
    ReportApplied(settings, CProblems());
    WriteOut(szSetupSucceeded);
    WriteOut("\r\n");
    WriteOut(szStatusFinished);
    WriteOut("\r\n");
    // Windows' restrictions of the account (disabled, no right to log on
    // locally) are its own: said, though its password is in step.
    if (settings.IsEnabled())
        CredentialsTaken(report, settings, "it will not log on by itself", FALSE);
    return report.ExitCode();
}

int RunSet(int argc, char** argv)
{
    Settings settings;
    BOOL bEnable = TRUE;
    BOOL bManaged = FALSE;
    BOOL bNoPassword = FALSE;
    BOOL bNoVerify = FALSE;
    BOOL bDelayIsNumber = TRUE;
    int nDelay = 0;
    // Later options win: "/enable /disable" disables, and "/delay:x /delay:5" is accepted, because
    // bDelayIsNumber is overwritten. The first unknown argument ends the command before anything
    // is read or written.
    for (int i = 0; i < argc; i++) {
        LPCSTR pszValue = NULL;
        if (IsOption(argv[i], "user", &pszValue))
            settings.strUserName = pszValue;
        else if (IsOption(argv[i], "domain", &pszValue))
            settings.strDomain = pszValue;
        else if (IsOption(argv[i], "delay", &pszValue))
            bDelayIsNumber = ParseDelay(pszValue, &nDelay);
        else if (IsOption(argv[i], "enable", NULL))
            bEnable = TRUE;
        else if (IsOption(argv[i], "disable", NULL))
            bEnable = FALSE;
        else if (IsOption(argv[i], "nopassword", NULL))
            bNoPassword = TRUE;
        else if (IsOption(argv[i], "noverify", NULL))
            bNoVerify = TRUE;
        else if (IsOption(argv[i], "managed", NULL))
            bManaged = TRUE;
        else
            return UnknownOption(argv[i]);
    }

    // The setup window's checks, in its order.
    CReport report;
    // The checks run in this order: the delay is a number, CheckSettings, the /managed
    // combinations, and then the password.
    if (!bDelayIsNumber) {
        report.Ended(EXIT_USAGE, szPromptWholeNumber);
        return report.ExitCode();
    }
    SettingsProblem nProblem = CheckSettings(settings.strUserName, settings.strDomain, nDelay);
    if (nProblem != SETTINGS_ACCEPTED) {
        report.Ended(EXIT_USAGE, SettingsProblemText(nProblem));
        return report.ExitCode();
    }
    // A managed password is always made here, so neither an empty one nor an unchecked one can be
    // asked for.
    if (bManaged && (bNoPassword || bNoVerify)) {
        report.Ended(EXIT_USAGE, szManagedTakesNoPassword);
        return report.ExitCode();
    }
    settings.SetEnabled(bEnable);
    settings.dwDelay = static_cast<DWORD>(nDelay);
    if (bManaged)
        return SetManaged(report, settings);
    if (!bNoPassword) {
        // Each refusal exits with 1, except a console that echoes, which exits with EXIT_FAILED
        // (4).
        switch (ReadPassword(settings.strPassword)) {
        case PASSWORD_READ:
            break;
        case PASSWORD_NONE_GIVEN:
            report.Ended(EXIT_USAGE, szNoPasswordGiven);
            return report.ExitCode();
        case PASSWORD_NOT_CONFIRMED:
            report.Ended(EXIT_USAGE, szPasswordsDiffer);
            return report.ExitCode();
        case PASSWORD_NOT_ANSI:
            report.Ended(EXIT_USAGE, szPasswordNotAnsi);
            return report.ExitCode();
        case PASSWORD_ECHO_ON:
            report.Ended(EXIT_FAILED, szConsoleEchoes);
            return report.ExitCode();
        }
    }
    // No password, nothing Windows could be asked about.
    if (!bNoPassword && !bNoVerify && !CredentialsTaken(report, settings, "nothing was stored", FALSE))
        return report.ExitCode();

    Settings stored;
    // The old key is read before the write, to know whether it was managed. A key that cannot be
    // opened counts as unmanaged with nothing pending.
    BOOL bRead = ReadSettingsKey(KEY_READ, stored).lOpenResult == ERROR_SUCCESS;
    BOOL bWasManaged = bRead && stored.bManaged;
    CProblems problems = DescribeStore(WriteSettingsKey(settings));
    // A person's password: Kestrove no longer manages the account, nor
    // finishes a change of it that was cut off.
    if (problems.IsEmpty() && bRead && (stored.bManaged || stored.bChangePending || stored.bPasswordPending))
        problems.AddFailed(PROBLEM_VALUE_NOT_DELETED, szSettingsKey, szValueManaged, EndManagement());
    report.FailedAll(problems);
    if (problems.IsEmpty()) {
        ReportSettingsStored(settings);
        WriteOut(szSetupSucceeded);
        WriteOut("\r\n");
        // The name told is stored.strUserName, the account that was managed before, which may
        // differ from the one just stored.
        if (bWasManaged) {
            char szText[700];
            Format(szText, sizeof(szText), szManagementEnded, static_cast<LPCSTR>(stored.strUserName));
            WriteOut(szText);
            WriteOut("\r\n");
        }
    }
    return report.ExitCode();
}

// ---- show ----

static void ShowLine(LPCSTR pszName, LPCSTR pszValue)
{
    WriteOut(pszName);
    WriteOut(": ");
    WriteOut(OneLine(pszValue));
    WriteOut("\r\n");
}


static LPCSTR PasswordFormText(PasswordForm nForm)
{
    switch (nForm) {
    case PASSWORD_PROTECTED: return "protected";
    case PASSWORD_PLAIN_TEXT: return "plain text";
    case PASSWORD_EMPTY:
    // A missing password and an empty one read the same.
    case PASSWORD_MISSING: return "empty";
    case PASSWORD_UNREADABLE:
    default: return "cannot be read";
    }
}

// A value of the logon key as text; "(none)" when it is not there.
static CString LogonValueText(const StateValue& value)
{
    // A value that is not found, or a failure with no type known, shows "(none)".
    if (value.lResult == ERROR_FILE_NOT_FOUND || (value.lResult != ERROR_SUCCESS && value.dwType == REG_NONE))
        return CString("(none)");
    // The type is tested before the read result, so a value of another type shows its number, e.g.
    // REG_DWORD as "(of type 4)", even when it could not be read.
    if (value.dwType != REG_SZ && value.dwType != REG_EXPAND_SZ) {
        char szType[32];
        Format(szType, sizeof(szType), "(of type %lu)", value.dwType);
        return CString(szType);
    }
    if (value.lResult != ERROR_SUCCESS)
        return CString("(cannot be read)");
    return value.strText;
}

int RunShow()
{
    CReport report;
    Settings settings;
    SettingsRead read = ReadSettingsKey(KEY_READ, settings);
    CProblems problems = DescribeRead(read, FALSE);
    // Access denied shows "cannot be read" and exits with 3 through Failed. Any other read problem
    // counts as not set up, with exit code 2.
    if (!problems.IsEmpty() && problems.First().lError == ERROR_ACCESS_DENIED) {
        ShowLine("Settings", "cannot be read");
        report.Failed(problems.First());
    } else if (!problems.IsEmpty()) {
        ShowLine("Settings", "not set up");
        report.Ended(EXIT_NOT_SET_UP, szNotSetUp);
    } else {
        char szDelay[16];
        Format(szDelay, sizeof(szDelay), "%lu", settings.dwDelay);
        ShowLine("Settings", "stored");
        ShowLine("Settings.UserName", settings.strUserName);
        // A managed password is shown as "managed", never by its stored form.
        ShowLine("Settings.Password", settings.bManaged ? "managed" : PasswordFormText(read.nPasswordForm));
        ShowLine("Settings.Domain", settings.strDomain);
        ShowLine("Settings.Enabled", settings.IsEnabled() ? "yes" : "no");
        ShowLine("Settings.Delay", szDelay);
        if (settings.bManaged)
            ShowLine("Settings.PasswordSet", DayOf(settings.nPasswordSet));
    }

    LogonState state;
    ReadLogonState(state);
    // A failed open is said (exit code 3 or 4), and show goes on to print the values as
    // ReadLogonState left them.
    if (state.lOpenResult != ERROR_SUCCESS)
        report.Failed("cannot open the logon key", state.lOpenResult);
    static const LogonStateValue s_shown[] = {
        STATE_USER_NAME, STATE_DOMAIN, STATE_AUTO_ADMIN_LOGON, STATE_FORCE_KESTROVE, STATE_DONT_DISPLAY_LAST_USER_NAME,
    };
    for (size_t i = 0; i < ARRAYSIZE(s_shown); i++) {
        const StateValue& value = state.values[s_shown[i]];
        char szName[64];
        // Each line is "Logon." followed by the value's own name.
        Format(szName, sizeof(szName), "Logon.%s", value.pszName);
        ShowLine(szName, LogonValueText(value));
    }
    // Whether one is there, never what it says.
    ShowLine("Logon.DefaultPassword", state.values[STATE_PLAIN_PASSWORD].Exists() ? "present, in plain text" : "(none)");
    // Indexed by state.nSecret, which must be 0, 1 or 2, in this order.
    static const char* const s_secretStates[] = { "set", "not set", "cannot be read" };
    ShowLine("Logon.Secret", s_secretStates[state.nSecret]);
    return report.ExitCode();
}

// ---- apply ----

BOOL ReadSettingsForUse(CReport& report, Settings& settings, SettingsRead& read)
{
    read = ReadSettingsKey(KEY_READ, settings);
    CProblems problems = DescribeRead(read, FALSE);
    if (problems.IsEmpty())
        return TRUE;
    // Only the first problem is said; the settings are not to be used.
    report.Failed(problems.First());
    return FALSE;
}

static int ApplySettings(CReport& report, const Settings& settings)
{
    // Switching automatic logon off needs no working account, and an empty
    // password is one that Windows takes only at the console itself.
    if (settings.IsEnabled() && !settings.strPassword.IsEmpty()
        && !CredentialsTaken(report, settings, "nothing was written", TRUE))
        return report.ExitCode();

    // ReportApplied is called even with no problems; the finished line is printed only then.
    CProblems problems = DescribeApply(WriteLogonValues(settings));
    ReportApplied(settings, problems);
    report.FailedAll(problems);
    if (problems.IsEmpty()) {
        WriteOut(szStatusFinished);
        WriteOut("\r\n");
    }
    return report.ExitCode();
}

int RunApply()
{
    CReport report;
    Settings settings;
    SettingsRead read = ReadSettingsKey(KEY_READ, settings);
    // Settling comes before the read is judged, and Settled leaves read as the key is after it.
    if (!Settled(report, settings, read))
        return report.ExitCode();
    CProblems readProblems = DescribeRead(read, TRUE);
    if (!readProblems.IsEmpty()) {
        // The not-set-up event is written before the same problem is said.
        ReportNotSetUp(readProblems.First());
        report.Failed(readProblems.First());
        return report.ExitCode();
    }
    return ApplySettings(report, settings);
}

// ---- rotate ----

// Windows' automatic logon reads the secret at the start: a rotation waits
// until Windows has been running this long, so that it never changes the
// password while the logon may be using it (a night caught up right after
// the machine was switched on).
const ULONGLONG QUIET_AFTER_START_MS = 10ULL * 60 * 1000;

static void WaitForTheStartToPass()
{
    // For example, 4 minutes up (240000 ms) sleeps 360000 ms; at ten minutes or more there is no
    // wait. The difference stays below 600000, so it fits a DWORD.
    ULONGLONG nUp = g_registryApi.pfnGetTickCount64();
    if (nUp >= QUIET_AFTER_START_MS)
        return;
    WriteOut(szWaitingForStart);
    WriteOut("\r\n");
    g_registryApi.pfnSleep(static_cast<DWORD>(QUIET_AFTER_START_MS - nUp));
}

int RunRotate(int argc, char** argv)
{
    // -1: no /olderthan, so the password is always rotated.
    int nDays = -1;
    for (int i = 0; i < argc; i++) {
        LPCSTR pszValue = NULL;
        if (IsOption(argv[i], "olderthan", &pszValue)) {
            // Days are parsed as the delay is, and negative ones are refused. With a repeated
            // /olderthan, the last one counts.
            if (!ParseDelay(pszValue, &nDays) || nDays < 0) {
                CReport report;
                report.Ended(EXIT_USAGE, szOlderThanNotDays);
                return report.ExitCode();
            }
        } else {
            return UnknownOption(argv[i]);
        }
    }
    CReport report;
    Settings settings;
    SettingsRead read = ReadSettingsKey(KEY_READ, settings);
    if (!Settled(report, settings, read))
        return report.ExitCode();
    CProblems readProblems = DescribeRead(read, FALSE);
    if (!readProblems.IsEmpty()) {
        report.Failed(readProblems.First());
        return report.ExitCode();
    }
    // Only managed settings are rotated; any others exit with 1.
    if (!settings.bManaged) {
        report.Ended(EXIT_USAGE, szNotManaged);
        return report.ExitCode();
    }
    // The account the settings name now, asked again: never one that a
    // person changed them to.
    ManagedAccount account = LookUpManagedAccount(settings);
    if (account.nRefusal != MANAGED_ACCEPTED)
        return Refused(report, settings, account.nRefusal);
    // Unlike set /managed, a missing account is not created: NERR_UserNotFound is a failure here.
    if (account.lResult != NERR_Success) {
        CProblems problems;
        problems.AddFailed(PROBLEM_ACCOUNT_NOT_FOUND, NULL, settings.strUserName, account.lResult);
        report.FailedAll(problems);
        return report.ExitCode();
    }
    // A password with no day recorded (nPasswordSet 0) is rotated whatever /olderthan says.
    if (nDays >= 0 && settings.nPasswordSet != 0) {
        // One day in 100-nanosecond units. For example, with /olderthan:30 a password 12.5 days
        // old reports 12 days, because the division truncates, and is kept.
        const ULONGLONG nDay = 24ULL * 60 * 60 * 10000000;
        ULONGLONG nAge = PasswordSetNow() - settings.nPasswordSet;
        BOOL bAsked = FALSE;
        // Only a password that Windows refuses as wrong (someone changed it
        // by hand) is mended whatever its age: a disabled, locked-out or
        // expired account keeps its young one.
        if (nAge < static_cast<ULONGLONG>(nDays) * nDay && CheckCredentials(settings, &bAsked) != ERROR_LOGON_FAILURE) {
            char szText[200];
            Format(szText, sizeof(szText), szNotRotated, static_cast<int>(nAge / nDay), nDays);
            WriteOut(szText);
            WriteOut("\r\n");
            return report.ExitCode();
        }
    }
    // The wait comes after every check, so a run that rotates nothing never sleeps.
    WaitForTheStartToPass();
    // settings keeps the old password, and only target gets the new one. FALSE as bCreate: no
    // account is made here.
    Settings target = settings;
    CProblems problems;
    problems.AddFailed(PROBLEM_PASSWORD_NOT_MADE, NULL, szValuePassword,
                       MakePassword(target.strPassword, ManagedPasswordLength()));
    if (!problems.IsEmpty()) {
        report.FailedAll(problems);
        return report.ExitCode();
    }
    ChangeResult change;
    ChangeManagedPassword(target, FALSE, FALSE, change);
    ReportPasswordChange(change, FALSE);
    if (change.nOutcome != CHANGE_DONE) {
        SayChangeFailed(report, change);
        return report.ExitCode();
    }
    WriteOut(szRotated);
    WriteOut("\r\n");
    return report.ExitCode();
}

// ---- remove ----

int RunRemove(int argc, char** argv)
{
    BOOL bDeleteAccount = FALSE;
    for (int i = 0; i < argc; i++) {
        if (IsOption(argv[i], "deleteaccount", NULL))
            bDeleteAccount = TRUE;
        else
            return UnknownOption(argv[i]);
    }
    CReport report;
    Settings settings;
    // The settings count as managed only when the key opens and says so.
    BOOL bManaged = ReadSettingsKey(KEY_READ, settings).lOpenResult == ERROR_SUCCESS && settings.bManaged;
    // Only an account that Kestrove made is ever deleted: else nothing is.
    // One already gone needs no deleting.
    BOOL bGone = FALSE;
    // An account that still exists but was not made by Kestrove is refused with exit code 1 before
    // any logon value is touched. A lookup that fails otherwise leaves bGone FALSE.
    if (bDeleteAccount && bManaged) {
        ManagedAccount account = LookUpManagedAccount(settings);
        bGone = account.lResult == NERR_UserNotFound;
        if (!bGone && !account.bMadeByKestrove) {
            char szText[700];
            Format(szText, sizeof(szText), szNotDeleted, static_cast<LPCSTR>(settings.strUserName));
            report.Ended(EXIT_USAGE, szText);
            return report.ExitCode();
        }
    } else if (bDeleteAccount) {
        report.Ended(EXIT_USAGE, szNoManagedAccount);
        return report.ExitCode();
    }
    LogonRemoval removal;
    // The logon values go first; the account is deleted only when their removal had no problem.
    RemoveLogonValues(&removal);
    CProblems problems = DescribeRemoval(removal);
    ReportRemoved(problems);
    // When the logon key cannot be opened, one message is said and the other problems are not.
    if (!problems.IsEmpty() && problems.First().Is(PROBLEM_KEY_NOT_OPENED, szLogonKey))
        report.Failed(problems.First(), ", so nothing was removed");
    else
        report.FailedAll(problems);
    if (problems.IsEmpty() && bDeleteAccount && !bGone) {
        CProblems deleted;
        deleted.AddFailed(PROBLEM_ACCOUNT_NOT_DELETED, NULL, settings.strUserName, DeleteManagedAccount(settings));
        report.FailedAll(deleted);
    }
    if (report.ExitCode() == EXIT_DONE) {
        WriteOut(szLogonRemoved);
        WriteOut("\r\n");
        char szText[700];
        // The line chosen: without /deleteaccount the account stays; an account already gone is
        // told so; otherwise it was deleted.
        if (bManaged) {
            Format(szText, sizeof(szText), !bDeleteAccount ? szAccountStays : bGone ? szAccountAlreadyGone : szAccountDeleted,
                   static_cast<LPCSTR>(settings.strUserName));
            WriteOut(szText);
            WriteOut("\r\n");
        }
    }
    return report.ExitCode();
}

// ---- the command line ----

static BOOL IsHelp(LPCSTR pszArg)
{
    // The whole argument must match, in any letter case: "/H" and "HELP" count, "/help" does not.
    static const char* const s_helps[] = { "/?", "-?", "-h", "/h", "--help", "help" };
    for (size_t i = 0; i < ARRAYSIZE(s_helps); i++) {
        if (_stricmp(pszArg, s_helps[i]) == 0)
            return TRUE;
    }
    return FALSE;
}

static int RunCommand(int argc, char** argv)
{
    // No command at all prints the usage with exit code 0. From the third argument on, only a word
    // starting with '/' or '-' counts as help.
    BOOL bHelp = argc < 2 || IsHelp(argv[1]);
    for (int i = 2; i < argc; i++) {
        if ((argv[i][0] == '/' || argv[i][0] == '-') && IsHelp(argv[i]))
            bHelp = TRUE;
    }
    if (bHelp) {
        WriteOut(szUsage);
        return EXIT_DONE;
    }
    LPCSTR pszCommand = argv[1];
    if (_stricmp(pszCommand, "set") == 0)
        return RunSet(argc - 2, argv + 2);
    // These four commands are run here only with no further argument.
    if (argc == 2) {
        if (_stricmp(pszCommand, "show") == 0)
            return RunShow();
        if (_stricmp(pszCommand, "apply") == 0)
            return RunApply();
        if (_stricmp(pszCommand, "remove") == 0)
            return RunRemove(0, NULL);
        if (_stricmp(pszCommand, "check") == 0)
            return RunCheck(FALSE);
    }
    // check takes exactly one option, /json; "check /json /x" gets the usage.
    if (argc == 3 && _stricmp(pszCommand, "check") == 0 && IsOption(argv[2], "json", NULL))
        return RunCheck(TRUE);
    if (_stricmp(pszCommand, "rotate") == 0)
        return RunRotate(argc - 2, argv + 2);
    // remove with arguments passes them on, and RunRemove refuses any but /deleteaccount.
    if (argc > 2 && _stricmp(pszCommand, "remove") == 0)
        return RunRemove(argc - 2, argv + 2);
    // The usage goes to standard error with exit code 1.
    WriteErr(szUsage);
    return EXIT_USAGE;
}

// Of an option, its name; of anything else nothing: it may be a password
// typed by mistake.
static int ArgumentNotInCodePage(LPCWSTR pwszArg)
{
    CString strName;
    if (pwszArg[0] == L'/' || pwszArg[0] == L'-') {
        int cchName = 0;
        // The name runs to the first ':' or the end, never into the value.
        while (pwszArg[cchName] != 0 && pwszArg[cchName] != L':')
            cchName++;
        AnsiFromWide(pwszArg, cchName, strName);
    }
    char szText[160];
    if (!strName.IsEmpty())
        Format(szText, sizeof(szText), szOptionNotInCodePage, static_cast<LPCSTR>(strName));
    else
        Format(szText, sizeof(szText), "%s", szArgumentNotInCodePage);
    CReport report;
    report.Ended(EXIT_USAGE, szText);
    return report.ExitCode();
}

int RunKestroveCfg(int argc, LPWSTR* argv)
{
    // Every argument exactly in the code page the settings are kept in, or
    // nothing is done: "????" must never be stored for a name.
    size_t cbArgs = sizeof(char*) * (static_cast<size_t>(argc) + 1);
    // There is one slot more than argc, all zeroed, so slots after a stop stay NULL and are
    // skipped below.
    char** ppszArgs = static_cast<char**>(AfxAllocate(cbArgs));
    ZeroMemory(ppszArgs, cbArgs);
    int nExitCode = EXIT_DONE;
    for (int i = 0; i < argc; i++) {
        CString strArg;
        // Every argument, argv[0] included, must convert. The first that does not ends the loop
        // with exit code 1.
        if (!AnsiFromWide(argv[i], lstrlenW(argv[i]), strArg)) {
            nExitCode = ArgumentNotInCodePage(argv[i]);
            break;
        }
        size_t cbArg = static_cast<size_t>(strArg.GetLength()) + 1;
        ppszArgs[i] = static_cast<char*>(AfxAllocate(cbArg));
        memcpy(ppszArgs[i], strArg, cbArg);
    }
    if (nExitCode == EXIT_DONE)
        nExitCode = RunCommand(argc, ppszArgs);
    for (int i = 0; i < argc; i++) {
        if (ppszArgs[i] != NULL)
            AfxFreeWiped(ppszArgs[i], strlen(ppszArgs[i]) + 1);
    }
    AfxFreeWiped(ppszArgs, cbArgs);
    return nExitCode;
}
