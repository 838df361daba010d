// kestrovecfg set: the settings as the setup window stores them, or a managed
// account whose password Kestrove makes.

#include "Commands.h"

#include "AccountSteps.h"
#include "Arguments.h"
#include "Console.h"
#include "../account/AccountState.h"
#include "../eventlog/EventLog.h"
#include "../registry/LogonValues.h"
#include "../registry/Settings.h"
#include "../registry/Texts.h"
#include "../road/PersonsEntry.h"

#include <lm.h>

struct SetOptions
{
    SetOptions()
        : bEnable(TRUE), bManaged(FALSE), bNoPassword(FALSE), bNoVerify(FALSE), bDelayIsNumber(TRUE), nDelay(0),
          bEncodingKnown(TRUE), nEncoding(0) {}

    Settings settings;
    BOOL bEnable;
    BOOL bManaged;
    BOOL bNoPassword;
    BOOL bNoVerify;
    BOOL bDelayIsNumber;
    int nDelay;
    BOOL bEncodingKnown;
    UINT nEncoding;         // 0: not given
};

// The options in any order; NULL, or the one that is none of them.
static LPCSTR ReadOptions(int argc, char** argv, SetOptions& options)
{
    for (int i = 0; i < argc; i++) {
        LPCSTR pszValue = NULL;
        if (IsOption(argv[i], "user", &pszValue))
            options.settings.strUserName = pszValue;
        else if (IsOption(argv[i], "domain", &pszValue))
            options.settings.strDomain = pszValue;
        else if (IsOption(argv[i], "delay", &pszValue))
            options.bDelayIsNumber = ParseDelay(pszValue, &options.nDelay);
        else if (IsOption(argv[i], "encoding", &pszValue))
            options.bEncodingKnown = options.bEncodingKnown && options.nEncoding == 0
                && EncodingNamed(pszValue, &options.nEncoding);
        else if (IsOption(argv[i], "enable", NULL))
            options.bEnable = TRUE;
        else if (IsOption(argv[i], "disable", NULL))
            options.bEnable = FALSE;
        else if (IsOption(argv[i], "nopassword", NULL))
            options.bNoPassword = TRUE;
        else if (IsOption(argv[i], "noverify", NULL))
            options.bNoVerify = TRUE;
        else if (IsOption(argv[i], "managed", NULL))
            options.bManaged = TRUE;
        else
            return argv[i];
    }
    return NULL;
}

// The setup window's checks, in its order, then what does not go with
// /managed: NULL, or why the entry is refused.
static LPCSTR RefusedEntry(const SetOptions& options)
{
    if (!options.bDelayIsNumber)
        return szPromptWholeNumber;
    if (!options.bEncodingKnown)
        return szEncodingNotKnown;
    const Settings& settings = options.settings;
    SettingsProblem nProblem = ValidateEntry(settings.strUserName, settings.strDomain, options.nDelay);
    if (nProblem != SETTINGS_ACCEPTED)
        return SettingsProblemText(nProblem);
    if (options.bManaged && (options.bNoPassword || options.bNoVerify || options.nEncoding != 0))
        return szManagedTakesNoPassword;
    if (options.bManaged && !IsLocalAccount(settings))
        return IsUserPrincipalName(settings.strUserName) ? szManagedPrincipalName : szManagedNotLocal;
    return NULL;
}

// What reading the password from standard input can end with, and how.
static const struct
{
    PasswordInput nInput;
    int nExitCode;
    LPCSTR pszText;
} s_passwordInputs[] = {
    { PASSWORD_NONE_GIVEN, EXIT_USAGE, szNoPasswordGiven },
    { PASSWORD_NOT_CONFIRMED, EXIT_USAGE, szPasswordsDiffer },
    { PASSWORD_NOT_ANSI, EXIT_USAGE, szPasswordNotAnsi },
    { PASSWORD_NOT_WHOLE, EXIT_USAGE, szPasswordNotWhole },
    { PASSWORD_ENCODING_UNKNOWN, EXIT_USAGE, szPasswordEncodingUnknown },
    { PASSWORD_LINE_BREAK, EXIT_USAGE, szPasswordLineBreak },
    { PASSWORD_CONTROL, EXIT_USAGE, szPasswordControl },
    { PASSWORD_READINGS_DIFFER, EXIT_USAGE, szPasswordReadingsDiffer },
    { PASSWORD_TOO_LONG, EXIT_USAGE, szPasswordTooLong },
    { PASSWORD_ECHO_ON, EXIT_FAILED, szConsoleEchoes },
};

// A person's password: read (unless /nopassword), one the logon secret can
// hold, and taken by Windows (unless /noverify). FALSE, said, when not.
static BOOL PasswordGiven(CReport& report, const SetOptions& options, Settings& settings)
{
    if (!options.bNoPassword) {
        CString strReadings;
        PasswordInput nInput = ReadPassword(settings.strPassword, options.nEncoding, strReadings);
        for (size_t i = 0; i < ARRAYSIZE(s_passwordInputs); i++) {
            if (s_passwordInputs[i].nInput == nInput) {
                char szText[300];
                Format(szText, sizeof(szText), s_passwordInputs[i].pszText, static_cast<LPCSTR>(strReadings));
                report.Ended(s_passwordInputs[i].nExitCode, szText);
                return FALSE;
            }
        }
    }
    // What no apply could give the logon secret is never stored.
    SettingsProblem nProblem = ValidatePassword(settings.strPassword);
    if (nProblem != SETTINGS_ACCEPTED) {
        report.Ended(EXIT_USAGE, SettingsProblemText(nProblem));
        return FALSE;
    }
    // No password, nothing Windows could be asked about.
    return options.bNoPassword || options.bNoVerify || CredentialsTaken(report, settings, szNothingStored, FALSE);
}

// A person's settings, stored as the setup window stores them: Kestrove no
// longer manages the account, nor finishes a change of it that was cut off.
static void StoreGiven(CReport& report, Settings& settings)
{
    RoadStart start(szRoadSet);
    if (!Started(report, start, 0))
        return;
    PersonsStore store;
    StorePersonsEntry(start, settings, TRUE, store);
    report.FailedAll(store.problems);
    if (!store.problems.IsEmpty())
        return;
    WriteOut(szSetupSucceeded);
    WriteOut("\r\n");
    if (store.bManagementEnded) {
        char szText[700];
        Format(szText, sizeof(szText), szManagementEnded, static_cast<LPCSTR>(store.strWasManaged));
        WriteOut(szText);
        WriteOut("\r\n");
    }
}

// set /managed: the password is Kestrove's own, made here and given to the
// account, the settings key and the secret in step; then it is applied.
static void SetManaged(CReport& report, Settings& settings)
{
    RoadStart start(szRoadSetManaged);
    if (!Started(report, start, ROAD_CHANGES_ACCOUNT))
        return;
    // A change cut off earlier is finished or undone first: this one must
    // begin from a whole machine. One whose note cannot be read is what
    // this one starts afresh from.
    BOOL bSettled = SettleRoad(start);
    BOOL bAfresh = !bSettled && start.settled.nOutcome == CHANGE_PENDING
        && start.settled.problems.First().NeedsFreshStart();
    if (!bAfresh && !SaySettled(report, start.settled))
        return;
    ManagedAccount account = LookUpManagedAccount(start.current, settings);
    if (account.nRefusal != MANAGED_ACCEPTED) {
        Refused(report, settings, account.nRefusal);
        return;
    }
    if (account.lResult != NERR_Success && account.lResult != NERR_UserNotFound) {
        CProblems problems;
        problems.AddFailed(PROBLEM_ACCOUNT_NOT_FOUND, NULL, settings.strUserName, account.lResult);
        report.FailedAll(problems);
        return;
    }
    settings.bManaged = TRUE;
    // Applied as part of the change: the logon key names the account whose
    // password the secret holds before the change is done.
    if (!ChangedWholeOrNothing(report, start.current, account, settings, TRUE))
        return;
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
}

int RunSet(int argc, char** argv)
{
    SetOptions options;
    LPCSTR pszUnknown = ReadOptions(argc, argv, options);
    if (pszUnknown != NULL)
        return UnknownOption(pszUnknown);
    CReport report;
    Settings& settings = options.settings;
    LPCSTR pszRefused = RefusedEntry(options);
    if (pszRefused != NULL) {
        report.Ended(EXIT_USAGE, pszRefused);
    } else {
        settings.SetEnabled(options.bEnable);
        settings.dwDelay = static_cast<DWORD>(options.nDelay);
        if (options.bManaged)
            SetManaged(report, settings);
        else if (PasswordGiven(report, options, settings))
            StoreGiven(report, settings);
    }
    return report.ExitCode();
}
