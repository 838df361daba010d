#include "LastStart.h"

#include "AccountSid.h"
#include "AccountState.h"
#include "../framework/base/Unicode.h"
#include "../registry/EventRecords.h"
#include "../registry/LogonValues.h"
#include "../registry/RegistryApi.h"

#include <sddl.h>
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
static const ULONGLONG TICKS_PER_MINUTE = 60ULL * 1000 * TICKS_PER_MS;
// The clock may have been set since the last full start, so its record is
// looked for from an hour before now less the time Windows has run.
static const ULONGLONG START_SLACK = 60 * TICKS_PER_MINUTE;
// A full start writes Kernel-General's 12 and Kernel-Boot's 27 within
// moments: a 27 of type 0 this soon after a 12 is that start's own.
static const ULONGLONG SAME_START = 5 * TICKS_PER_MINUTE;

LastStart::LastStart()
    : nStart(0), nKind(START_NOT_RECORDED), nResumed(0), pRun(NULL), nRun(0), nLogon(0), bStoredAccount(FALSE),
      dwFailureEvent(0), nFailure(0), dwStatus(0)
{
    for (int i = 0; i < LOG_COUNT; i++)
        lResults[i] = ERROR_SUCCESS;
}

enum { FIELD_CHARS = 512 };

struct Field
{
    WCHAR wsz[FIELD_CHARS];
};

struct Record
{
    LPCWSTR pwszXml;
    DWORD dwEvent;
    ULONGLONG nWhen;
};

struct Reading;
typedef BOOL (*PFN_ON_RECORD)(Reading& reading, const Record& record);

struct Reading
{
    const Settings& settings;
    LastStart& lastStart;
    const RunEvent* pRunEvents;
    size_t cRunEvents;
    ULONGLONG nSince;       // a record before it is of an earlier start, and ends the read
    PFN_ON_RECORD pfnOnRecord;
    // The start as read: Kernel-General's, and the latest Kernel-Boot's.
    ULONGLONG nStarted;
    ULONGLONG nBooted;
    BOOL bFast;
    const RunEvent* pSettled;
    ULONGLONG nSettled;
    // The stored account as the records name it: its SID where it can be
    // read, else its user name (of a user principal name also the part
    // before its "@"), and its domain where Windows writes it as stored.
    BOOL bLocal;
    LPCWSTR pwszUser;
    int cchBeforeAt;
    Field sid;
    Field user;
    Field domain;
};

static ULONGLONG TimeOf(LPCWSTR pwszXml)
{
    Field time;
    RecordSystem(pwszXml, L"TimeCreated", L"SystemTime", time.wsz, FIELD_CHARS);
    return RecordTime(time.wsz);
}

static BOOL ProviderIs(LPCWSTR pwszXml, LPCWSTR pwszName)
{
    Field provider;
    return RecordSystem(pwszXml, L"Provider", L"Name", provider.wsz, FIELD_CHARS) && wcscmp(provider.wsz, pwszName) == 0;
}

// A number as the records write it: 27, 0x1; FALSE when it is none.
static BOOL NumberOf(LPCWSTR pwszText, DWORD* pdw)
{
    LPWSTR pwszEnd = NULL;
    *pdw = wcstoul(pwszText, &pwszEnd, 0);
    return pwszEnd != pwszText;
}

// "0xc000006a", as the records write a status.
static DWORD StatusOf(LPCWSTR pwszText)
{
    return _wcsnicmp(pwszText, L"0x", 2) == 0 ? wcstoul(pwszText, NULL, 16) : 0;
}

// Every record passes here first, newest first: the first one before the
// bound, which the query selects only to be seen, ends the read.
static BOOL CALLBACK OnRecord(LPCWSTR pwszXml, void* pContext)
{
    Reading& reading = *static_cast<Reading*>(pContext);
    Field id;
    RecordSystem(pwszXml, L"EventID", NULL, id.wsz, FIELD_CHARS);
    Record record = { pwszXml, 0, TimeOf(pwszXml) };
    NumberOf(id.wsz, &record.dwEvent);
    return record.nWhen >= reading.nSince && reading.pfnOnRecord(reading, record);
}

// Kernel-General's 12 at a full start, its StartTime the start; Kernel-Boot's
// 27, its BootType 0 at a full start, 1 at a Fast Startup, 2 at a resume
// from hibernation, which logs no one on.
static BOOL OnStartRecord(Reading& reading, const Record& record)
{
    Field field;
    if (record.dwEvent == 12 && ProviderIs(record.pwszXml, L"Microsoft-Windows-Kernel-General")) {
        RecordData(record.pwszXml, L"StartTime", field.wsz, FIELD_CHARS);
        reading.nStarted = RecordTime(field.wsz);
        if (reading.nStarted == 0)
            reading.nStarted = record.nWhen;
        // Before it, only earlier starts.
        return FALSE;
    }
    DWORD dwType = 0;
    if (record.dwEvent != 27 || !ProviderIs(record.pwszXml, L"Microsoft-Windows-Kernel-Boot")
        || !RecordData(record.pwszXml, L"BootType", field.wsz, FIELD_CHARS) || !NumberOf(field.wsz, &dwType))
        return TRUE;
    if (dwType == 2 && reading.lastStart.nResumed == 0)
        reading.lastStart.nResumed = record.nWhen;
    if (dwType < 2 && reading.nBooted == 0) {
        reading.nBooted = record.nWhen;
        reading.bFast = dwType == 1;
    }
    return TRUE;
}

// A text of the settings in UTF-16; empty where it has none.
static void WideOf(const CString& str, Field& field)
{
    CWideText wide(str);
    lstrcpynW(field.wsz, wide.IsValid() ? wide.Get() : L"", FIELD_CHARS);
}

// The stored account's user name, without a domain before it, and of a
// user principal name the name before its "@". An account of this
// computer's own by its SID, where it can be read, and this computer's name,
// its domain as Windows writes it; another by its domain, where Windows
// writes it as stored: a domain's NetBIOS name, which neither a user
// principal name nor a domain's DNS name tells.
static void KnowAccount(Reading& reading)
{
    const Settings& settings = reading.settings;
    reading.bLocal = IsLocalAccount(settings);
    CString strComputer;
    if (reading.bLocal) {
        ComputerName(strComputer);
        BYTE sid[SECURITY_MAX_SID_SIZE];
        LPWSTR pwszSid = NULL;
        if (ReadAccountSid(settings.strUserName, sid) == ERROR_SUCCESS && ConvertSidToStringSidW(sid, &pwszSid)) {
            lstrcpynW(reading.sid.wsz, pwszSid, FIELD_CHARS);
            LocalFree(pwszSid);
        }
    }
    WideOf(reading.bLocal || IsUserPrincipalName(settings.strUserName) || strchr(settings.strDomain, '.') != NULL
               ? strComputer
               : settings.strDomain,
           reading.domain);
    WideOf(settings.strUserName, reading.user);
    LPCWSTR pwszUser = wcsrchr(reading.user.wsz, L'\\');
    reading.pwszUser = pwszUser != NULL ? pwszUser + 1 : reading.user.wsz;
    LPCWSTR pwszAt = wcschr(reading.pwszUser, L'@');
    if (pwszAt != NULL)
        reading.cchBeforeAt = static_cast<int>(pwszAt - reading.pwszUser);
}

static BOOL IsStoredAccount(const Reading& reading, LPCWSTR pwszXml)
{
    Field field;
    // A failed logon names the SID of no one, S-1-0-0.
    if (reading.sid.wsz[0] != 0 && RecordData(pwszXml, L"TargetUserSid", field.wsz, FIELD_CHARS)
        && field.wsz[0] == L'S' && wcscmp(field.wsz, L"S-1-0-0") != 0)
        return lstrcmpiW(field.wsz, reading.sid.wsz) == 0;
    RecordData(pwszXml, L"TargetUserName", field.wsz, FIELD_CHARS);
    if (lstrcmpiW(field.wsz, reading.pwszUser) != 0
        && CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, field.wsz, -1, reading.pwszUser, reading.cchBeforeAt)
            != CSTR_EQUAL)
        return FALSE;
    RecordData(pwszXml, L"TargetDomainName", field.wsz, FIELD_CHARS);
    return reading.domain.wsz[0] == 0 || lstrcmpiW(field.wsz, reading.domain.wsz) == 0
        || (reading.bLocal && wcscmp(field.wsz, L".") == 0);
}

// A logon at the console: interactive (or with a domain account's cached
// credentials) through User32, the logon screen's logon process, which
// Windows writes with blanks after it, whichever process asked. RunAs comes
// through seclogo; LogonUserW's logons, check's own among them, and
// Windows' own sessions (DWM-n, UMFD-n) through Advapi.
static BOOL AtTheConsole(LPCWSTR pwszXml)
{
    Field type;
    Field process;
    RecordData(pwszXml, L"LogonType", type.wsz, FIELD_CHARS);
    RecordData(pwszXml, L"LogonProcessName", process.wsz, FIELD_CHARS);
    LPCWSTR pwszAfter = process.wsz + 6;
    return (wcscmp(type.wsz, L"2") == 0 || wcscmp(type.wsz, L"11") == 0) && _wcsnicmp(process.wsz, L"User32", 6) == 0
        && pwszAfter[wcsspn(pwszAfter, L" ")] == 0;
}

// Read newest first, the last seen is the first: the first logon at the
// console since the start, whose it was, and the stored account's first
// failed logon there.
static BOOL OnLogonRecord(Reading& reading, const Record& record)
{
    LastStart& lastStart = reading.lastStart;
    if ((record.dwEvent != EVENT_LOGON && record.dwEvent != EVENT_LOGON_FAILED) || !AtTheConsole(record.pwszXml))
        return TRUE;
    LPCWSTR pwszXml = record.pwszXml;
    BOOL bStored = IsStoredAccount(reading, pwszXml);
    if (record.dwEvent == EVENT_LOGON_FAILED) {
        if (bStored) {
            Field status;
            // The SubStatus tells the reason where the Status is only "the
            // logon failed" or "an account restriction".
            RecordData(pwszXml, L"SubStatus", status.wsz, FIELD_CHARS);
            lastStart.dwStatus = StatusOf(status.wsz);
            if (lastStart.dwStatus == 0 && RecordData(pwszXml, L"Status", status.wsz, FIELD_CHARS))
                lastStart.dwStatus = StatusOf(status.wsz);
            lastStart.dwFailureEvent = EVENT_LOGON_FAILED;
            lastStart.nFailure = record.nWhen;
        }
        return TRUE;
    }
    Field user;
    Field domain;
    Field account;
    RecordData(pwszXml, L"TargetUserName", user.wsz, FIELD_CHARS);
    RecordData(pwszXml, L"TargetDomainName", domain.wsz, FIELD_CHARS);
    _snwprintf(account.wsz, FIELD_CHARS, domain.wsz[0] != 0 ? L"%ls\\%ls" : L"%ls%ls", domain.wsz, user.wsz);
    account.wsz[FIELD_CHARS - 1] = 0;
    if (!AnsiFromWide(account.wsz, static_cast<int>(wcslen(account.wsz)), lastStart.strLogonAccount))
        lastStart.strLogonAccount = "?";
    lastStart.nLogon = record.nWhen;
    lastStart.bStoredAccount = bStored;
    return TRUE;
}

// The logon screen's first failure since the start.
static BOOL OnLogonUiRecord(Reading& reading, const Record& record)
{
    LastStart& lastStart = reading.lastStart;
    if (record.dwEvent != EVENT_AUTOLOGON_FAILED && record.dwEvent != EVENT_AUTOLOGON_NO_PASSWORD)
        return TRUE;
    lastStart.dwFailureEvent = record.dwEvent;
    lastStart.nFailure = record.nWhen;
    lastStart.dwStatus = 0;
    lastStart.strDetails.Empty();
    Field details;
    if (record.dwEvent == EVENT_AUTOLOGON_FAILED && RecordData(record.pwszXml, NULL, details.wsz, FIELD_CHARS)) {
        lastStart.dwStatus = StatusOf(details.wsz);
        if (lastStart.dwStatus == 0)
            AnsiFromWide(details.wsz, static_cast<int>(wcslen(details.wsz)), lastStart.strDetails);
    }
    return TRUE;
}

// Kestrove's first run since the start, told by the event that ends it; a
// change settled before it counts only where nothing followed.
static BOOL OnRunRecord(Reading& reading, const Record& record)
{
    if (!ProviderIs(record.pwszXml, L"Kestrove"))
        return TRUE;
    for (size_t i = 0; i < reading.cRunEvents; i++) {
        const RunEvent* pEvent = &reading.pRunEvents[i];
        if (pEvent->wEventId != record.dwEvent)
            continue;
        if (pEvent->nOutcome == RUN_SETTLED) {
            reading.pSettled = pEvent;
            reading.nSettled = record.nWhen;
        } else {
            reading.lastStart.pRun = pEvent;
            reading.lastStart.nRun = record.nWhen;
        }
    }
    return TRUE;
}

// The records of these events (an XPath test of System) from nSince on,
// pwszAlso narrowing them further, newest first, and the first before it.
static LONG Query(Reading& reading, LastStartLog nLog, LPCWSTR pwszEvents, LPCWSTR pwszAlso, PFN_ON_RECORD pfnOnRecord)
{
    // To the millisecond, as the query compares.
    reading.nSince -= reading.nSince % TICKS_PER_MS;
    reading.pfnOnRecord = pfnOnRecord;
    WCHAR wszSince[32];
    QueryTime(reading.nSince, wszSince, ARRAYSIZE(wszSince));
    WCHAR wszQuery[512];
    _snwprintf(wszQuery, ARRAYSIZE(wszQuery),
               L"*[System[(%ls) and TimeCreated[@SystemTime>='%ls']]]%ls or *[System[TimeCreated[@SystemTime<'%ls']]]",
               pwszEvents, wszSince, pwszAlso, wszSince);
    wszQuery[ARRAYSIZE(wszQuery) - 1] = 0;
    return g_registryApi.pfnQueryEventRecords(g_wszLastStartLogs[nLog], wszQuery, OnRecord, &reading);
}

// A failure counts only before the first logon.
static void KeepFailureBeforeLogon(LastStart& lastStart)
{
    if (lastStart.nLogon != 0 && lastStart.nFailure > lastStart.nLogon)
        lastStart.dwFailureEvent = 0;
}

void ReadLastStart(const Settings& settings, const RunEvent* pRunEvents, size_t cRunEvents, LastStart& lastStart)
{
    lastStart = LastStart();
    Reading reading = { settings, lastStart, pRunEvents, cRunEvents, 0, NULL, 0, 0, FALSE, NULL, 0,
                        FALSE, NULL, -1, {}, {}, {} };
    FILETIME ftNow;
    GetSystemTimeAsFileTime(&ftNow);
    ULONGLONG nNow = (static_cast<ULONGLONG>(ftNow.dwHighDateTime) << 32) | ftNow.dwLowDateTime;
    ULONGLONG nRunning = g_registryApi.pfnGetTickCount64() * TICKS_PER_MS;
    lastStart.nStart = nNow > nRunning ? nNow - nRunning : 0;
    reading.nSince = lastStart.nStart > START_SLACK ? lastStart.nStart - START_SLACK : 0;
    lastStart.lResults[LOG_SYSTEM] =
        Query(reading, LOG_SYSTEM,
              L"(Provider[@Name='Microsoft-Windows-Kernel-General'] and EventID=12) or "
              L"(Provider[@Name='Microsoft-Windows-Kernel-Boot'] and EventID=27)",
              L"", OnStartRecord);
    if (reading.nBooted != 0 && reading.nBooted > reading.nStarted + (reading.bFast ? 0 : SAME_START)) {
        lastStart.nStart = reading.nBooted;
        lastStart.nKind = reading.bFast ? START_FAST : START_FULL;
    } else if (reading.nStarted != 0) {
        lastStart.nStart = reading.nStarted;
        lastStart.nKind = START_FULL;
    }
    if (lastStart.nResumed <= lastStart.nStart)
        lastStart.nResumed = 0;

    reading.nSince = lastStart.nStart;
    KnowAccount(reading);
    lastStart.lResults[LOG_SECURITY] =
        Query(reading, LOG_SECURITY, L"EventID=4624 or EventID=4625",
              L" and *[EventData[Data[@Name='LogonType']='2' or Data[@Name='LogonType']='11']]", OnLogonRecord);
    KeepFailureBeforeLogon(lastStart);
    if (lastStart.dwFailureEvent == 0) {
        LONG lResult = Query(reading, LOG_LOGON_UI, L"EventID=5004 or EventID=5006", L"", OnLogonUiRecord);
        // A Windows without that log records nothing there.
        lastStart.lResults[LOG_LOGON_UI] = lResult == ERROR_EVT_CHANNEL_NOT_FOUND ? ERROR_SUCCESS : lResult;
        KeepFailureBeforeLogon(lastStart);
    }
    lastStart.lResults[LOG_APPLICATION] =
        Query(reading, LOG_APPLICATION, L"Provider[@Name='Kestrove']", L"", OnRunRecord);
    if (lastStart.pRun == NULL) {
        lastStart.pRun = reading.pSettled;
        lastStart.nRun = reading.nSettled;
    }
}
