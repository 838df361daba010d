// kestrovecfg set: the settings as the setup window stores them, or a managed
// account whose password Kestrove makes.

#include "Commands.h"

#include "AccountSteps.h"
#include "Arguments.h"
#include "Console.h"
#include "../account/AccountState.h"
#include "../eventlog/EventLog.h"
#include "../registry/Settings.h"
#include "../registry/Texts.h"

#include <lm.h>

// set /managed: the password is Kestrove's own, made here and given to the
// account, the settings key and the secret in step; then it is applied.
static int SetManaged(CReport& report, Settings& settings)
{
    if (!IsLocalAccount(settings)) {
        report.Ended(EXIT_USAGE, szManagedNotLocal);
        return report.ExitCode();
    }
    // A change cut off earlier is finished or undone first: this one must
    // begin from a whole machine.
    Settings stored;
    SettingsRead read = ReadSettingsKey(KEY_READ, stored);
    if (!Settled(report, stored, read))
        return report.ExitCode();
    ManagedAccount account = LookUpManagedAccount(settings);
    if (account.nRefusal != MANAGED_ACCEPTED)
        return Refused(report, settings, account.nRefusal);
    BOOL bCreate = account.lResult == NERR_UserNotFound;
    if (!bCreate && account.lResult != NERR_Success) {
        CProblems problems;
        problems.AddFailed(PROBLEM_ACCOUNT_NOT_FOUND, NULL, settings.strUserName, account.lResult);
        report.FailedAll(problems);
        return report.ExitCode();
    }
    settings.bManaged = TRUE;
    // Applied as part of the change: the logon key names the account whose
    // password the secret holds before the change is done.
    if (!ChangedWholeOrNothing(report, settings, bCreate, TRUE))
        return report.ExitCode();
    ReportSettingsStored(settings);
    ReportApplied(settings, CProblems());
    WriteOut(szSetupSucceeded);
    WriteOut("\r\n");
    WriteOut(szStatusFinished);
    WriteOut("\r\n");
    // Windows' restrictions of the account (disabled, no right to log on
    // locally) are its own: said, though its password is in step.
    if (settings.IsEnabled())
        CredentialsTaken(report, settings, szWillNotLogOn, FALSE);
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
    if (!bDelayIsNumber) {
        report.Ended(EXIT_USAGE, szPromptWholeNumber);
        return report.ExitCode();
    }
    SettingsProblem nProblem = CheckSettings(settings.strUserName, settings.strDomain, nDelay);
    if (nProblem != SETTINGS_ACCEPTED) {
        report.Ended(EXIT_USAGE, SettingsProblemText(nProblem));
        return report.ExitCode();
    }
    if (bManaged && (bNoPassword || bNoVerify)) {
        report.Ended(EXIT_USAGE, szManagedTakesNoPassword);
        return report.ExitCode();
    }
    settings.SetEnabled(bEnable);
    settings.dwDelay = static_cast<DWORD>(nDelay);
    if (bManaged)
        return SetManaged(report, settings);
    if (!bNoPassword) {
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
        case PASSWORD_NOT_WHOLE:
            report.Ended(EXIT_USAGE, szPasswordNotWhole);
            return report.ExitCode();
        case PASSWORD_ENCODING_UNKNOWN:
            report.Ended(EXIT_USAGE, szPasswordEncodingUnknown);
            return report.ExitCode();
        case PASSWORD_LINE_BREAK:
            report.Ended(EXIT_USAGE, szPasswordLineBreak);
            return report.ExitCode();
        case PASSWORD_TOO_LONG:
            report.Ended(EXIT_USAGE, szPasswordTooLong);
            return report.ExitCode();
        case PASSWORD_ECHO_ON:
            report.Ended(EXIT_FAILED, szConsoleEchoes);
            return report.ExitCode();
        }
    }
    // What no apply could give the logon secret is never stored.
    nProblem = CheckPassword(settings.strPassword);
    if (nProblem != SETTINGS_ACCEPTED) {
        report.Ended(EXIT_USAGE, SettingsProblemText(nProblem));
        return report.ExitCode();
    }
    // No password, nothing Windows could be asked about.
    if (!bNoPassword && !bNoVerify && !CredentialsTaken(report, settings, szNothingStored, FALSE))
        return report.ExitCode();

    Settings stored;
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
        if (bWasManaged) {
            char szText[700];
            Format(szText, sizeof(szText), szManagementEnded, static_cast<LPCSTR>(stored.strUserName));
            WriteOut(szText);
            WriteOut("\r\n");
        }
    }
    return report.ExitCode();
}
