// kestrovecfg show: what is stored and what the logon key holds now, one
// "Name: value" a line; never a password.

#include "Commands.h"

#include "Console.h"
#include "Report.h"
#include "../account/ManagedChange.h"
#include "../registry/LogonState.h"
#include "../registry/Settings.h"
#include "../registry/Texts.h"
#include "../registry/WriterLock.h"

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
    case PASSWORD_PROTECTED: return szShowProtected;
    case PASSWORD_PLAIN_TEXT: return szShowPlainText;
    case PASSWORD_EMPTY:
    case PASSWORD_MISSING: return szShowEmpty;
    case PASSWORD_UNREADABLE:
    default: return szShowUnreadable;
    }
}

// A value of the logon key as text; "(none)" when it is not there.
static CString LogonValueText(const StateValue& value)
{
    if (value.lResult == ERROR_FILE_NOT_FOUND || (value.lResult != ERROR_SUCCESS && value.dwType == REG_NONE))
        return CString(szShowNone);
    if (value.dwType != REG_SZ && value.dwType != REG_EXPAND_SZ) {
        char szType[32];
        Format(szType, sizeof(szType), szShowOfType, value.dwType);
        return CString(szType);
    }
    if (value.lResult != ERROR_SUCCESS)
        return CString(szShowValueUnreadable);
    return value.strText;
}

int RunShow()
{
    CReport report;
    Settings settings;
    SettingsRead read = ReadSettingsKey(KEY_READ, settings);
    CProblems problems = DescribeRead(read, FALSE);
    // Not set up as every command decides it; any other problem is one of
    // reading.
    if (!problems.IsEmpty() && problems.First().NeedsSetUp()) {
        ShowLine("Settings", szShowNotSetUp);
        report.Ended(EXIT_NOT_SET_UP, szNotSetUp);
    } else if (!problems.IsEmpty()) {
        ShowLine("Settings", szShowUnreadable);
        report.Failed(problems.First());
    } else {
        char szDelay[16];
        Format(szDelay, sizeof(szDelay), "%lu", settings.dwDelay);
        ShowLine("Settings", szShowStored);
        ShowLine("Settings.UserName", settings.strUserName);
        ShowLine("Settings.Password", settings.bManaged ? szShowManaged : PasswordFormText(read.nPasswordForm));
        ShowLine("Settings.Domain", settings.strDomain);
        ShowLine("Settings.Enabled", settings.IsEnabled() ? szShowYes : szShowNo);
        ShowLine("Settings.Delay", szDelay);
        if (settings.bManaged)
            ShowLine("Settings.PasswordSet", DayOf(settings.nPasswordSet));
    }
    // Never a half-written change shown as a finished one. Only a change
    // under way is looked at, so that no other show pays for the look.
    BOOL bUnderWay = settings.bChangePending || settings.bPasswordPending || settings.bEntryPending;
    if (bUnderWay && WriterAtWork())
        ShowLine("Settings.Change", szShowChangeBeingWritten);
    else if (settings.bEntryPending)
        ShowLine("Settings.Change", szShowEntryCutOff);
    else if (bUnderWay)
        ShowLine("Settings.Change", ReadPendingChange(settings, read) == ERROR_SUCCESS ? szShowChangeCutOff
                                                                                         : szShowChangeNoteUnreadable);

    LogonState state;
    ReadLogonState(state);
    if (state.lOpenResult != ERROR_SUCCESS)
        report.Failed(szCannotOpenLogonKey, state.lOpenResult);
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
    ShowLine("Logon.DefaultPassword", state.values[STATE_PLAIN_PASSWORD].Exists() ? szShowPresentInPlainText : szShowNone);
    ShowLine("Logon.Secret", g_showSecretStates[state.nSecret]);
    return report.ExitCode();
}
