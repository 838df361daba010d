#include "Commands.h"

#include "Console.h"
#include "../eventlog/EventLog.h"
#include "../framework/base/RegKey.h"
#include "../framework/base/WholeNumber.h"
#include "../registry/LogonState.h"
#include "../registry/LogonValues.h"
#include "../registry/Settings.h"
#include "../registry/Texts.h"

#include <string.h>

const char szUsage[] =
    "kestrovecfg: Kestrove's automatic logon settings from the command line.\r\n"
    "\r\n"
    "  kestrovecfg set /user:NAME [/domain:NAME] [/delay:MS] [/enable | /disable] [/nopassword] [/noverify]\r\n"
    "      Stores the settings as \"kestrove setup\" does. The password is read\r\n"
    "      from standard input (one line), or asked for twice at a console\r\n"
    "      without echo; /nopassword stores an empty one. There is no password\r\n"
    "      option, so that no password shows in a process list or a history.\r\n"
    "      Windows is asked first whether the account can log on with it;\r\n"
    "      /noverify stores it unchecked (an account that is made later).\r\n"
    "  kestrovecfg show\r\n"
    "      Prints what is stored and what the logon key holds now, one\r\n"
    "      \"Name: value\" a line; never a password.\r\n"
    "  kestrovecfg apply\r\n"
    "      Writes the stored settings into the logon key and the logon secret,\r\n"
    "      as \"kestrove\" does, without a window, once Windows has taken the\r\n"
    "      stored account and password.\r\n"
    "  kestrovecfg remove\r\n"
    "      Takes automatic logon away, as \"kestrove remove\" does.\r\n"
    "  kestrovecfg check\r\n"
    "      Tells whether this machine will log on by itself at its next start,\r\n"
    "      and if not, why: one \"ok\", \"warn\" or \"fail\" line a finding.\r\n"
    "      Changes nothing.\r\n"
    "  kestrovecfg /?\r\n"
    "      This text.\r\n"
    "\r\n"
    "Run it elevated. Exit codes:\r\n"
    "  0  done\r\n"
    "  1  usage: an unknown command or option, or an entry refused\r\n"
    "  2  not set up: no settings key, or no user name in it\r\n"
    "  3  access denied: run elevated\r\n"
    "  4  any other failure\r\n"
    "  5  the account or password was refused, or check found a failure\r\n";

void CReport::Failed(LPCSTR pszWhat, LONG lError)
{
    WriteErr("kestrovecfg: ");
    WriteErr(pszWhat);
    WriteErr(": ");
    WriteErr(ErrorText(lError));
    WriteErr("\r\n");
    if (m_nExitCode == EXIT_DONE)
        m_nExitCode = lError == ERROR_ACCESS_DENIED ? EXIT_ACCESS_DENIED : EXIT_FAILED;
}

void CReport::FailedUnlessGone(LPCSTR pszWhat, LONG lError)
{
    if (lError != ERROR_SUCCESS && lError != ERROR_FILE_NOT_FOUND)
        Failed(pszWhat, lError);
}

void CReport::Ended(int nExitCode, LPCSTR pszText)
{
    WriteErr("kestrovecfg: ");
    WriteErr(pszText);
    WriteErr("\r\n");
    if (m_nExitCode == EXIT_DONE)
        m_nExitCode = nExitCode;
}

static void ValueFailed(CReport& report, LPCSTR pszVerb, LPCSTR pszName, LPCSTR pszWhere, LONG lError)
{
    char szWhat[160];
    Format(szWhat, sizeof(szWhat), "cannot %s %s %s", pszVerb, pszName, pszWhere);
    report.Failed(szWhat, lError);
}

// ---- set ----

// "/name:value" or "-name:value"; the name in any letter case.
static BOOL IsOption(LPCSTR pszArg, LPCSTR pszName, LPCSTR* ppszValue)
{
    if (pszArg[0] != '/' && pszArg[0] != '-')
        return FALSE;
    size_t cchName = strlen(pszName);
    if (_strnicmp(pszArg + 1, pszName, cchName) != 0)
        return FALSE;
    LPCSTR pszRest = pszArg + 1 + cchName;
    if (ppszValue == NULL)
        return *pszRest == 0;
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
static BOOL CredentialsTaken(CReport& report, const Settings& settings, LPCSTR pszWhatNotDone)
{
    LONG lResult = CheckCredentials(settings);
    if (lResult == ERROR_SUCCESS)
        return TRUE;
    ReportLogonRefused(settings, lResult);
    CString strAccount = settings.Account();
    char szText[800];
    Format(szText, sizeof(szText), "Windows refuses the logon of %s, so %s: %s", static_cast<LPCSTR>(strAccount),
           pszWhatNotDone, static_cast<LPCSTR>(ErrorText(lResult)));
    report.Ended(EXIT_CHECK_FAILED, szText);
    return FALSE;
}

int RunSet(int argc, char** argv)
{
    Settings settings;
    BOOL bEnable = TRUE;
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
    if (!bNoPassword) {
        switch (ReadPassword(settings.strPassword)) {
        case PASSWORD_READ:
            break;
        case PASSWORD_NONE_GIVEN:
            report.Ended(EXIT_USAGE, "no password on standard input (/nopassword stores an empty one)");
            return report.ExitCode();
        case PASSWORD_NOT_CONFIRMED:
            report.Ended(EXIT_USAGE, "the two passwords differ");
            return report.ExitCode();
        case PASSWORD_NOT_ANSI:
            report.Ended(EXIT_USAGE, "the password holds characters the system's code page cannot hold");
            return report.ExitCode();
        case PASSWORD_ECHO_ON:
            report.Ended(EXIT_FAILED, "the console's echo cannot be switched off, so no password was read");
            return report.ExitCode();
        }
    }
    settings.SetEnabled(bEnable);
    settings.dwDelay = static_cast<DWORD>(nDelay);
    // No password, nothing Windows could be asked about.
    if (!bNoPassword && !bNoVerify && !CredentialsTaken(report, settings, "nothing was stored"))
        return report.ExitCode();

    SettingsWrite write = WriteSettingsKey(settings);
    if (write.lCreateResult != ERROR_SUCCESS) {
        char szWhat[96];
        Format(szWhat, sizeof(szWhat), "cannot create or open the settings key HKLM\\%s", szSettingsKey);
        report.Failed(szWhat, write.lCreateResult);
        return report.ExitCode();
    }
    if (write.lSecurityResult != ERROR_SUCCESS) {
        report.Failed("cannot restrict the settings key to SYSTEM and Administrators, so nothing was written",
                      write.lSecurityResult);
        return report.ExitCode();
    }
    for (int i = 0; i < SETTINGS_VALUE_COUNT; i++) {
        if (write.valueResults[i] != ERROR_SUCCESS)
            ValueFailed(report, "write", g_settingsValueNames[i], "into the settings key", write.valueResults[i]);
    }
    if (write.Succeeded()) {
        ReportSettingsStored(settings);
        WriteOut(szSetupSucceeded);
        WriteOut("\r\n");
    }
    return report.ExitCode();
}

// ---- show ----

static void ShowLine(LPCSTR pszName, LPCSTR pszValue)
{
    // One value a line: control characters would break the form.
    CString strValue(pszValue);
    LPSTR psz = strValue.GetBuffer(strValue.GetLength());
    for (int i = 0; psz != NULL && psz[i] != 0; i++) {
        if (static_cast<unsigned char>(psz[i]) < ' ')
            psz[i] = '?';
    }
    strValue.ReleaseBuffer();
    WriteOut(pszName);
    WriteOut(": ");
    WriteOut(strValue);
    WriteOut("\r\n");
}

static LPCSTR PasswordFormText(PasswordForm nForm)
{
    switch (nForm) {
    case PASSWORD_PROTECTED: return "protected";
    case PASSWORD_PLAIN_TEXT: return "plain text";
    case PASSWORD_EMPTY:
    case PASSWORD_MISSING: return "empty";
    case PASSWORD_UNREADABLE:
    default: return "cannot be read";
    }
}

// A value of the logon key as text; "(none)" when it is not there.
static CString LogonValueText(const StateValue& value)
{
    if (value.lResult == ERROR_FILE_NOT_FOUND || (value.lResult != ERROR_SUCCESS && value.dwType == REG_NONE))
        return CString("(none)");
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
    if (read.lOpenResult == ERROR_ACCESS_DENIED) {
        ShowLine("Settings", "cannot be read");
        report.Failed("cannot open the settings key", read.lOpenResult);
    } else if (read.lOpenResult != ERROR_SUCCESS || read.lUserNameResult != ERROR_SUCCESS) {
        ShowLine("Settings", "not set up");
        report.Ended(EXIT_NOT_SET_UP, "Kestrove is not set up: no settings key, or no user name in it");
    } else {
        char szDelay[16];
        Format(szDelay, sizeof(szDelay), "%lu", settings.dwDelay);
        ShowLine("Settings", "stored");
        ShowLine("Settings.UserName", settings.strUserName);
        ShowLine("Settings.Password", PasswordFormText(read.nPasswordForm));
        ShowLine("Settings.Domain", settings.strDomain);
        ShowLine("Settings.Enabled", settings.IsEnabled() ? "yes" : "no");
        ShowLine("Settings.Delay", szDelay);
    }

    LogonState state;
    ReadLogonState(state);
    if (state.lOpenResult != ERROR_SUCCESS)
        report.Failed("cannot open the logon key", state.lOpenResult);
    static const LogonStateValue s_shown[] = {
        STATE_USER_NAME, STATE_DOMAIN, STATE_AUTO_ADMIN_LOGON, STATE_FORCE_KESTROVE, STATE_DONT_DISPLAY_LAST_USER_NAME,
    };
    for (size_t i = 0; i < ARRAYSIZE(s_shown); i++) {
        const StateValue& value = state.values[s_shown[i]];
        char szName[64];
        Format(szName, sizeof(szName), "Logon.%s", value.pszName);
        ShowLine(szName, LogonValueText(value));
    }
    // Whether one is there, never what it says.
    ShowLine("Logon.DefaultPassword", state.values[STATE_PLAIN_PASSWORD].Exists() ? "present, in plain text" : "(none)");
    static const char* const s_secretStates[] = { "set", "not set", "cannot be read" };
    ShowLine("Logon.Secret", s_secretStates[state.nSecret]);
    return report.ExitCode();
}

// ---- apply ----

BOOL ReadSettingsForUse(CReport& report, Settings& settings, SettingsRead& read)
{
    read = ReadSettingsKey(KEY_READ, settings);
    if (read.lOpenResult == ERROR_FILE_NOT_FOUND) {
        report.Ended(EXIT_NOT_SET_UP, szErrorOpeningSettings);
        return FALSE;
    }
    if (read.lOpenResult != ERROR_SUCCESS) {
        report.Failed("cannot open the settings key", read.lOpenResult);
        return FALSE;
    }
    if (read.lUserNameResult != ERROR_SUCCESS) {
        report.Ended(EXIT_NOT_SET_UP, szErrorGettingUserName);
        return FALSE;
    }
    return TRUE;
}

int RunApply()
{
    CReport report;
    Settings settings;
    SettingsRead read;
    if (!ReadSettingsForUse(report, settings, read)) {
        ReportNotSetUp(read);
        return report.ExitCode();
    }
    // Switching automatic logon off needs no working account, and an empty
    // password is one that Windows takes only at the console itself.
    if (settings.IsEnabled() && !settings.strPassword.IsEmpty()
        && !CredentialsTaken(report, settings, "nothing was written"))
        return report.ExitCode();

    LogonWrite write = WriteLogonValues(settings);
    ReportApplied(settings, write);
    if (write.lOpenResult != ERROR_SUCCESS) {
        report.Failed("cannot open the logon key", write.lOpenResult);
        return report.ExitCode();
    }
    for (int i = 0; i < LOGON_VALUE_COUNT; i++) {
        if (write.valueResults[i] == ERROR_SUCCESS)
            continue;
        if (i == LOGON_PASSWORD)
            report.Failed("cannot store the password as the logon secret DefaultPassword", write.valueResults[i]);
        else
            ValueFailed(report, "write", g_logonValueNames[i], "into the logon key", write.valueResults[i]);
    }
    report.FailedUnlessGone("cannot delete the plain-text DefaultPassword from the logon key", write.lPlainTextResult);
    if (write.Succeeded()) {
        WriteOut(szStatusFinished);
        WriteOut("\r\n");
    }
    return report.ExitCode();
}

// ---- remove ----

int RunRemove()
{
    CReport report;
    LogonRemoval removal;
    RemoveLogonValues(&removal);
    ReportRemoved(removal);
    if (removal.lLogonOpenResult != ERROR_SUCCESS) {
        report.Failed("cannot open the logon key, so nothing was removed", removal.lLogonOpenResult);
        return report.ExitCode();
    }
    for (int i = 0; i < LOGON_VALUE_COUNT; i++) {
        if (removal.logonDeleteResults[i] != ERROR_SUCCESS && removal.logonDeleteResults[i] != ERROR_FILE_NOT_FOUND)
            ValueFailed(report, "delete", g_logonValueNames[i], "from the logon key", removal.logonDeleteResults[i]);
    }
    report.FailedUnlessGone("cannot clear the logon secret DefaultPassword", removal.lSecretResult);
    if (removal.lSettingsOpenResult == ERROR_FILE_NOT_FOUND) {
        // Nothing stored: nothing more to take away.
    } else if (removal.lSettingsOpenResult != ERROR_SUCCESS) {
        report.Failed("cannot open the settings key", removal.lSettingsOpenResult);
    } else {
        for (int i = 0; i < SETTINGS_VALUE_COUNT; i++) {
            if (removal.settingsDeleteResults[i] != ERROR_SUCCESS
                && removal.settingsDeleteResults[i] != ERROR_FILE_NOT_FOUND)
                ValueFailed(report, "delete", g_settingsValueNames[i], "from the settings key",
                            removal.settingsDeleteResults[i]);
        }
        if (removal.lParentOpenResult != ERROR_SUCCESS) {
            char szWhat[96];
            Format(szWhat, sizeof(szWhat), "cannot open HKLM\\%s to delete the settings key", szSettingsParentKey);
            report.Failed(szWhat, removal.lParentOpenResult);
        } else {
            report.FailedUnlessGone("cannot delete the settings key", removal.lKeyDeleteResult);
        }
    }
    if (report.ExitCode() == EXIT_DONE)
        WriteOut("Automatic logon removed.\r\n");
    return report.ExitCode();
}
