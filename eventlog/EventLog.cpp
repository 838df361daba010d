#include "EventLog.h"

#include "../registry/RegistryApi.h"
#include "messages.h"

#include <stdio.h>

static const WCHAR s_wszSource[] = L"Kestrove";

// An insertion string: long enough for the longest account (a domain and a
// user name of 499 characters each) and the system's texts.
enum { INSERT_CHARS = 1024 };

struct Insert
{
    WCHAR wsz[INSERT_CHARS];
};

static void SetInsert(Insert& insert, LPCSTR psz)
{
    if (MultiByteToWideChar(CP_ACP, 0, psz, -1, insert.wsz, INSERT_CHARS) == 0)
        insert.wsz[0] = 0;
    insert.wsz[INSERT_CHARS - 1] = 0;
}

static void SetAccount(Insert& insert, const Settings& settings)
{
    SetInsert(insert, settings.Account());
}

// The system's words for a Win32 error code, without the line end.
static void SetSystemText(Insert& insert, LONG lError)
{
    DWORD cch = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL,
                               static_cast<DWORD>(lError), 0, insert.wsz, INSERT_CHARS, NULL);
    while (cch > 0 && (insert.wsz[cch - 1] == L'\r' || insert.wsz[cch - 1] == L'\n' || insert.wsz[cch - 1] == L' '))
        cch--;
    insert.wsz[cch] = 0;
    if (cch == 0)
        _snwprintf(insert.wsz, INSERT_CHARS - 1, L"error %ld.", lError);
    insert.wsz[INSERT_CHARS - 1] = 0;
}

static void SetFormatted(Insert& insert, LPCWSTR pwszFormat, LPCSTR pszName)
{
    Insert name;
    SetInsert(name, pszName);
    _snwprintf(insert.wsz, INSERT_CHARS - 1, pwszFormat, name.wsz);
    insert.wsz[INSERT_CHARS - 1] = 0;
}

static void Report(WORD wType, DWORD dwEventID, Insert* pInserts, WORD cInserts)
{
    HANDLE hSource = RegisterEventSourceW(NULL, s_wszSource);
    if (hSource == NULL)
        return;
    LPCWSTR strings[3];
    for (WORD i = 0; i < cInserts && i < ARRAYSIZE(strings); i++)
        strings[i] = pInserts[i].wsz;
    // Its result changes nothing: there is no one else to tell.
    g_registryApi.pfnReportEventW(hSource, wType, 0, dwEventID, NULL, cInserts, 0,
                                  cInserts > 0 ? strings : NULL, NULL);
    DeregisterEventSource(hSource);
}

void ReportApplied(const Settings& settings, const LogonWrite& write)
{
    Insert inserts[3];
    SetAccount(inserts[0], settings);
    if (write.Succeeded()) {
        Report(EVENTLOG_INFORMATION_TYPE, MSG_LOGON_APPLIED, inserts, 1);
        return;
    }

    LONG lError = write.lOpenResult;
    if (lError != ERROR_SUCCESS) {
        SetFormatted(inserts[1], L"the logon key HKLM\\%ls cannot be opened", szLogonKey);
    } else {
        int nFailed = 0;
        while (nFailed < LOGON_VALUE_COUNT && write.valueResults[nFailed] == ERROR_SUCCESS)
            nFailed++;
        if (nFailed == LOGON_PASSWORD) {
            lError = write.valueResults[nFailed];
            SetInsert(inserts[1], "the password cannot be stored as the logon secret DefaultPassword");
        } else if (nFailed < LOGON_VALUE_COUNT) {
            lError = write.valueResults[nFailed];
            SetFormatted(inserts[1], L"the value %ls cannot be written into the logon key", g_logonValueNames[nFailed]);
        } else {
            lError = write.lPlainTextResult;
            SetInsert(inserts[1], "the plain-text value DefaultPassword cannot be deleted from the logon key");
        }
    }
    SetSystemText(inserts[2], lError);
    Report(EVENTLOG_ERROR_TYPE, MSG_APPLY_FAILED, inserts, 3);
}

static BOOL Gone(LONG lResult)
{
    return lResult == ERROR_SUCCESS || lResult == ERROR_FILE_NOT_FOUND;
}

void ReportRemoved(const LogonRemoval& removal)
{
    Insert inserts[2];
    LONG lError = ERROR_SUCCESS;
    if (removal.lLogonOpenResult != ERROR_SUCCESS) {
        lError = removal.lLogonOpenResult;
        SetFormatted(inserts[0], L"the logon key HKLM\\%ls cannot be opened, so nothing was removed", szLogonKey);
    }
    for (int i = LOGON_PASSWORD; lError == ERROR_SUCCESS && i < LOGON_VALUE_COUNT; i++) {
        if (!Gone(removal.logonDeleteResults[i])) {
            lError = removal.logonDeleteResults[i];
            SetFormatted(inserts[0], L"the value %ls cannot be deleted from the logon key", g_logonValueNames[i]);
        }
    }
    if (lError == ERROR_SUCCESS && !Gone(removal.lSecretResult)) {
        lError = removal.lSecretResult;
        SetInsert(inserts[0], "the logon secret DefaultPassword cannot be cleared");
    }
    // No settings key: nothing stored, nothing more to take away.
    if (lError == ERROR_SUCCESS && !Gone(removal.lSettingsOpenResult)) {
        lError = removal.lSettingsOpenResult;
        SetFormatted(inserts[0], L"the settings key HKLM\\%ls cannot be opened", szSettingsKey);
    }
    if (removal.lSettingsOpenResult == ERROR_SUCCESS) {
        for (int i = 0; lError == ERROR_SUCCESS && i < SETTINGS_VALUE_COUNT; i++) {
            if (!Gone(removal.settingsDeleteResults[i])) {
                lError = removal.settingsDeleteResults[i];
                SetFormatted(inserts[0], L"the value %ls cannot be deleted from the settings key",
                             g_settingsValueNames[i]);
            }
        }
        if (lError == ERROR_SUCCESS && removal.lParentOpenResult != ERROR_SUCCESS) {
            lError = removal.lParentOpenResult;
            SetFormatted(inserts[0], L"HKLM\\%ls cannot be opened to delete the settings key", szSettingsParentKey);
        }
        if (lError == ERROR_SUCCESS && !Gone(removal.lKeyDeleteResult)) {
            lError = removal.lKeyDeleteResult;
            SetFormatted(inserts[0], L"the settings key HKLM\\%ls cannot be deleted", szSettingsKey);
        }
    }
    if (lError == ERROR_SUCCESS) {
        Report(EVENTLOG_INFORMATION_TYPE, MSG_LOGON_REMOVED, NULL, 0);
        return;
    }
    SetSystemText(inserts[1], lError);
    Report(EVENTLOG_WARNING_TYPE, MSG_REMOVE_INCOMPLETE, inserts, 2);
}

void ReportSettingsStored(const Settings& settings)
{
    Insert inserts[2];
    SetAccount(inserts[0], settings);
    SetInsert(inserts[1], settings.IsEnabled() ? "on" : "off");
    Report(EVENTLOG_INFORMATION_TYPE, MSG_SETTINGS_STORED, inserts, 2);
}

void ReportLogonRefused(const Settings& settings, LONG lError)
{
    Insert inserts[2];
    SetAccount(inserts[0], settings);
    SetSystemText(inserts[1], lError);
    Report(EVENTLOG_ERROR_TYPE, MSG_LOGON_REFUSED, inserts, 2);
}

void ReportNotSetUp(const SettingsRead& read)
{
    Insert inserts[2];
    LONG lError = read.lOpenResult;
    if (lError == ERROR_FILE_NOT_FOUND) {
        SetFormatted(inserts[0], L"there is no settings key HKLM\\%ls", szSettingsKey);
    } else if (lError != ERROR_SUCCESS) {
        SetFormatted(inserts[0], L"the settings key HKLM\\%ls cannot be opened", szSettingsKey);
    } else {
        lError = read.lUserNameResult;
        SetFormatted(inserts[0], L"the settings key holds no readable user name (%ls)", szValueUserName);
    }
    SetSystemText(inserts[1], lError);
    Report(EVENTLOG_ERROR_TYPE, MSG_NOT_SET_UP, inserts, 2);
}
