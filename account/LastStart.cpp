#include "LastStart.h"

#include "../framework/base/Unicode.h"
#include "../registry/EventRecords.h"
#include "../registry/RegistryApi.h"
#include "messages.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

const WCHAR* const g_wszLastStartLogs[LOG_COUNT] = {
    L"System",
    L"Security",
    L"Microsoft-Windows-Authentication User Interface/Operational",
    L"Application",
};

static const ULONGLONG TICKS_PER_MS = 10000;
// The clock may have been set since the start, so its record is looked for
// from an hour before now less the time Windows has run; the latest counts.
static const ULONGLONG START_SLACK = 60ULL * 60 * 1000 * TICKS_PER_MS;

// Kestrove's events of a run, whatever it found: applied, failed, Windows
// refused the account, not set up, applied switched off.
static const DWORD s_runEvents[] = { MSG_LOGON_APPLIED, MSG_APPLY_FAILED, MSG_LOGON_REFUSED, MSG_NOT_SET_UP,
                                     MSG_LOGON_APPLIED_OFF };

LastStart::LastStart()
    : nStart(0), bStartRecorded(FALSE), dwRunEvent(0), nRun(0), nLogon(0), bStoredAccount(FALSE), dwFailureEvent(0),
      nFailure(0), dwStatus(0)
{
    for (int i = 0; i < LOG_COUNT; i++)
        lResults[i] = ERROR_SUCCESS;
}

struct Reading
{
    const Settings& settings;
    LastStart& lastStart;
    ULONGLONG nSince;       // a record before it is of an earlier start
};

enum { FIELD_CHARS = 512 };

struct Field
{
    WCHAR wsz[FIELD_CHARS];
};

static DWORD EventIdOf(LPCWSTR pwszXml)
{
    Field id;
    RecordSystem(pwszXml, L"EventID", NULL, id.wsz, FIELD_CHARS);
    return wcstoul(id.wsz, NULL, 10);
}

// When the record was written; 0, which no start precedes, when it says not.
static ULONGLONG TimeOf(LPCWSTR pwszXml)
{
    Field time;
    RecordSystem(pwszXml, L"TimeCreated", L"SystemTime", time.wsz, FIELD_CHARS);
    return RecordTime(time.wsz);
}

static BOOL DataIs(LPCWSTR pwszXml, LPCWSTR pwszName, LPCWSTR pwszValue)
{
    Field data;
    return RecordData(pwszXml, pwszName, data.wsz, FIELD_CHARS) && _wcsicmp(data.wsz, pwszValue) == 0;
}

static BOOL ProviderIs(LPCWSTR pwszXml, LPCWSTR pwszName)
{
    Field provider;
    return RecordSystem(pwszXml, L"Provider", L"Name", provider.wsz, FIELD_CHARS) && wcscmp(provider.wsz, pwszName) == 0;
}

// A logon of winlogon at the console, as an automatic logon is: interactive
// (or with cached domain credentials), by winlogon.exe through User32 (which
// Windows writes with a blank after it). Windows' own sessions (DWM, UMFD)
// come through Advapi.
static BOOL AtTheConsole(LPCWSTR pwszXml)
{
    static const WCHAR s_wszWinlogon[] = L"\\winlogon.exe";
    const size_t cchWinlogon = ARRAYSIZE(s_wszWinlogon) - 1;
    Field process;
    Field logonProcess;
    RecordData(pwszXml, L"ProcessName", process.wsz, FIELD_CHARS);
    RecordData(pwszXml, L"LogonProcessName", logonProcess.wsz, FIELD_CHARS);
    size_t cch = wcslen(process.wsz);
    LPCWSTR pwszAfterUser32 = logonProcess.wsz + 6;
    return (DataIs(pwszXml, L"LogonType", L"2") || DataIs(pwszXml, L"LogonType", L"11"))
        && cch >= cchWinlogon && _wcsicmp(process.wsz + cch - cchWinlogon, s_wszWinlogon) == 0
        && _wcsnicmp(logonProcess.wsz, L"User32", 6) == 0
        && wcsspn(pwszAfterUser32, L" ") == wcslen(pwszAfterUser32);
}

// The stored user name, without a domain before it, in any letter case; of
// a user principal name, also the name before its "@".
static BOOL IsStoredUser(const Settings& settings, LPCWSTR pwszUser)
{
    CString strUser;
    if (!AnsiFromWide(pwszUser, static_cast<int>(wcslen(pwszUser)), strUser) || strUser.IsEmpty())
        return FALSE;
    LPCSTR pszStored = strrchr(settings.strUserName, '\\');
    pszStored = pszStored != NULL ? pszStored + 1 : static_cast<LPCSTR>(settings.strUserName);
    LPCSTR pszAt = strchr(pszStored, '@');
    return lstrcmpiA(strUser, pszStored) == 0
        || (pszAt != NULL && _strnicmp(strUser, pszStored, pszAt - pszStored) == 0
            && strUser.GetLength() == pszAt - pszStored);
}

// "0xc000006a", as the records write a status.
static DWORD StatusOf(LPCWSTR pwszText)
{
    return _wcsnicmp(pwszText, L"0x", 2) == 0 ? wcstoul(pwszText, NULL, 16) : 0;
}

static BOOL CALLBACK OnStartRecord(LPCWSTR pwszXml, void* pContext)
{
    Reading& reading = *static_cast<Reading*>(pContext);
    Field started;
    RecordData(pwszXml, L"StartTime", started.wsz, FIELD_CHARS);
    ULONGLONG nStart = started.wsz[0] != 0 ? RecordTime(started.wsz) : TimeOf(pwszXml);
    if (EventIdOf(pwszXml) == 12 && ProviderIs(pwszXml, L"Microsoft-Windows-Kernel-General")
        && TimeOf(pwszXml) >= reading.nSince && nStart != 0
        && (!reading.lastStart.bStartRecorded || nStart > reading.lastStart.nStart)) {
        reading.lastStart.nStart = nStart;
        reading.lastStart.bStartRecorded = TRUE;
    }
    return TRUE;
}

// Whether the record is one of the two events, written since the start:
// which, and when.
static BOOL IsOfTheStart(const Reading& reading, LPCWSTR pwszXml, DWORD dwOne, DWORD dwOther, DWORD* pdwEvent,
                         ULONGLONG* pnWhen)
{
    *pdwEvent = EventIdOf(pwszXml);
    *pnWhen = TimeOf(pwszXml);
    return (*pdwEvent == dwOne || *pdwEvent == dwOther) && *pnWhen >= reading.nSince;
}

// Up to the first logon at the console: whose it was, and the stored
// account's first failure before it.
static BOOL CALLBACK OnLogonRecord(LPCWSTR pwszXml, void* pContext)
{
    Reading& reading = *static_cast<Reading*>(pContext);
    LastStart& lastStart = reading.lastStart;
    DWORD dwEvent = 0;
    ULONGLONG nWhen = 0;
    if (!IsOfTheStart(reading, pwszXml, EVENT_LOGON, EVENT_LOGON_FAILED, &dwEvent, &nWhen) || !AtTheConsole(pwszXml))
        return TRUE;
    Field user;
    Field domain;
    RecordData(pwszXml, L"TargetUserName", user.wsz, FIELD_CHARS);
    RecordData(pwszXml, L"TargetDomainName", domain.wsz, FIELD_CHARS);
    BOOL bStored = IsStoredUser(reading.settings, user.wsz);
    if (dwEvent == EVENT_LOGON_FAILED) {
        if (bStored && lastStart.dwFailureEvent == 0) {
            Field status;
            // The SubStatus tells the reason where the Status is only "the
            // logon failed" or "an account restriction".
            RecordData(pwszXml, L"SubStatus", status.wsz, FIELD_CHARS);
            lastStart.dwStatus = StatusOf(status.wsz);
            if (lastStart.dwStatus == 0 && RecordData(pwszXml, L"Status", status.wsz, FIELD_CHARS))
                lastStart.dwStatus = StatusOf(status.wsz);
            lastStart.dwFailureEvent = dwEvent;
            lastStart.nFailure = nWhen;
        }
        return TRUE;
    }
    Field account;
    _snwprintf(account.wsz, FIELD_CHARS, domain.wsz[0] != 0 ? L"%ls\\%ls" : L"%ls%ls", domain.wsz, user.wsz);
    account.wsz[FIELD_CHARS - 1] = 0;
    if (!AnsiFromWide(account.wsz, static_cast<int>(wcslen(account.wsz)), lastStart.strLogonAccount))
        lastStart.strLogonAccount = "?";
    lastStart.nLogon = nWhen;
    lastStart.bStoredAccount = bStored;
    return FALSE;
}

// The logon screen's first failure since the start, before the logon.
static BOOL CALLBACK OnLogonUiRecord(LPCWSTR pwszXml, void* pContext)
{
    Reading& reading = *static_cast<Reading*>(pContext);
    LastStart& lastStart = reading.lastStart;
    DWORD dwEvent = 0;
    ULONGLONG nWhen = 0;
    if (!IsOfTheStart(reading, pwszXml, EVENT_AUTOLOGON_FAILED, EVENT_AUTOLOGON_NO_PASSWORD, &dwEvent, &nWhen))
        return TRUE;
    if (lastStart.nLogon != 0 && nWhen > lastStart.nLogon)
        return FALSE;
    lastStart.dwFailureEvent = dwEvent;
    lastStart.nFailure = nWhen;
    Field details;
    if (dwEvent == EVENT_AUTOLOGON_FAILED && RecordData(pwszXml, NULL, details.wsz, FIELD_CHARS)) {
        lastStart.dwStatus = StatusOf(details.wsz);
        if (lastStart.dwStatus == 0)
            AnsiFromWide(details.wsz, static_cast<int>(wcslen(details.wsz)), lastStart.strDetails);
    }
    return FALSE;
}

static BOOL CALLBACK OnRunRecord(LPCWSTR pwszXml, void* pContext)
{
    Reading& reading = *static_cast<Reading*>(pContext);
    DWORD dwEvent = EventIdOf(pwszXml);
    ULONGLONG nWhen = TimeOf(pwszXml);
    if (!ProviderIs(pwszXml, L"Kestrove") || nWhen < reading.nSince)
        return TRUE;
    for (size_t i = 0; i < ARRAYSIZE(s_runEvents); i++) {
        if (LOWORD(s_runEvents[i]) == dwEvent) {
            reading.lastStart.dwRunEvent = dwEvent;
            reading.lastStart.nRun = nWhen;
            return FALSE;
        }
    }
    return TRUE;
}

// The records of these events (an XPath test of System, or its EventIDs)
// from nSince on; pwszAlso narrows them further.
static LONG Query(LastStartLog nLog, const WCHAR* pwszEvents, LPCWSTR pwszAlso, PFN_EVENT_RECORD pfnRecord,
                  Reading& reading)
{
    WCHAR wszSince[32];
    QueryTime(reading.nSince, wszSince, ARRAYSIZE(wszSince));
    WCHAR wszQuery[512];
    _snwprintf(wszQuery, ARRAYSIZE(wszQuery), L"*[System[(%ls) and TimeCreated[@SystemTime>='%ls']]]%ls", pwszEvents,
               wszSince, pwszAlso);
    wszQuery[ARRAYSIZE(wszQuery) - 1] = 0;
    return g_registryApi.pfnQueryEventRecords(g_wszLastStartLogs[nLog], wszQuery, pfnRecord, &reading);
}

void ReadLastStart(const Settings& settings, LastStart& lastStart)
{
    lastStart = LastStart();
    FILETIME ftNow;
    GetSystemTimeAsFileTime(&ftNow);
    ULONGLONG nNow = (static_cast<ULONGLONG>(ftNow.dwHighDateTime) << 32) | ftNow.dwLowDateTime;
    ULONGLONG nRunning = g_registryApi.pfnGetTickCount64() * TICKS_PER_MS;
    lastStart.nStart = nNow > nRunning ? nNow - nRunning : 0;
    Reading reading = { settings, lastStart, lastStart.nStart > START_SLACK ? lastStart.nStart - START_SLACK : 0 };
    lastStart.lResults[LOG_SYSTEM] = Query(LOG_SYSTEM, L"Provider[@Name='Microsoft-Windows-Kernel-General'] and EventID=12",
                                           L"", OnStartRecord, reading);

    reading.nSince = lastStart.nStart;
    lastStart.lResults[LOG_SECURITY] =
        Query(LOG_SECURITY, L"EventID=4624 or EventID=4625",
              L" and *[EventData[Data[@Name='LogonType']='2' or Data[@Name='LogonType']='11']]", OnLogonRecord, reading);
    if (lastStart.dwFailureEvent == 0) {
        LONG lResult = Query(LOG_LOGON_UI, L"EventID=5004 or EventID=5006", L"", OnLogonUiRecord, reading);
        // A Windows without that log records nothing there.
        lastStart.lResults[LOG_LOGON_UI] = lResult == ERROR_EVT_CHANNEL_NOT_FOUND ? ERROR_SUCCESS : lResult;
    }

    WCHAR wszRun[200];
    int cch = _snwprintf(wszRun, ARRAYSIZE(wszRun), L"Provider[@Name='Kestrove'] and (");
    for (size_t i = 0; i < ARRAYSIZE(s_runEvents); i++)
        cch += _snwprintf(wszRun + cch, ARRAYSIZE(wszRun) - cch, L"%lsEventID=%u", i > 0 ? L" or " : L"",
                          LOWORD(s_runEvents[i]));
    lstrcpynW(wszRun + cch, L")", ARRAYSIZE(wszRun) - cch);
    lastStart.lResults[LOG_APPLICATION] = Query(LOG_APPLICATION, wszRun, L"", OnRunRecord, reading);
}
