#include "CheckLastStart.h"

#include "Console.h"
#include "../framework/base/ErrorText.h"

static const ULONGLONG TICKS_PER_SECOND = 10000000;

static ULONG SecondsAfter(ULONGLONG nStart, ULONGLONG nWhen)
{
    return nWhen > nStart ? static_cast<ULONG>((nWhen - nStart) / TICKS_PER_SECOND) : 0;
}

// Windows' reason for the failed automatic logon.
static CString ReasonOf(const LastStart& records, const Settings& settings)
{
    char szReason[1024];
    CString strWords = LogonStatusText(records.dwStatus);
    if (records.dwFailureEvent == EVENT_LOGON_FAILED)
        Format(szReason, sizeof(szReason), szReasonRefused, static_cast<LPCSTR>(settings.strUserName),
               records.dwStatus, static_cast<LPCSTR>(strWords));
    else if (records.dwFailureEvent == EVENT_AUTOLOGON_NO_PASSWORD)
        return CString(szReasonNoPassword);
    else if (records.dwStatus != 0)
        Format(szReason, sizeof(szReason), szReasonLogonUiStatus, records.dwStatus, static_cast<LPCSTR>(strWords));
    else if (!records.strDetails.IsEmpty())
        Format(szReason, sizeof(szReason), szReasonLogonUiDetails, static_cast<LPCSTR>(records.strDetails));
    else
        return CString(szReasonLogonUiNone);
    return CString(szReason);
}

// Kestrove's run, said after the sentence: before or after the logon, or
// the failure, that it tells of.
static CString RunOf(const LastStart& records)
{
    char szRun[512];
    ULONGLONG nLogon = records.dwFailureEvent != 0 ? records.nFailure : records.nLogon;
    CString strWhen = LocalTimeOf(records.nRun);
    if (records.dwRunEvent != 0)
        Format(szRun, sizeof(szRun), nLogon == 0 ? szRunAt : records.nRun <= nLogon ? szRunBefore : szRunAfter,
               static_cast<LPCSTR>(strWhen), records.dwRunEvent);
    else if (records.lResults[LOG_APPLICATION] != ERROR_SUCCESS)
        Format(szRun, sizeof(szRun), szRunUnknown,
               static_cast<LPCSTR>(SystemErrorText(records.lResults[LOG_APPLICATION])));
    else
        return CString(szRunNone);
    return CString(szRun);
}

void JudgeLastStart(LastStartFinding& finding, const Settings& settings)
{
    ReadLastStart(settings, finding.records);
    const LastStart& records = finding.records;
    CString strStart = LocalTimeOf(records.nStart);
    CString strRun = RunOf(records);
    LPCSTR pszUser = settings.strUserName;
    char szText[2048];
    if (records.dwFailureEvent != 0) {
        finding.nSeverity = SEVERITY_FAIL;
        finding.strReason = ReasonOf(records, settings);
        Format(szText, sizeof(szText), szLastStartFailed, static_cast<LPCSTR>(strStart),
               static_cast<LPCSTR>(LocalTimeOf(records.nFailure)), static_cast<LPCSTR>(finding.strReason),
               static_cast<LPCSTR>(strRun));
    } else if (records.nLogon != 0) {
        finding.nSeverity = records.bStoredAccount ? SEVERITY_OK : SEVERITY_WARN;
        if (records.bStoredAccount)
            Format(szText, sizeof(szText), szLastStartLoggedOn, static_cast<LPCSTR>(records.strLogonAccount),
                   static_cast<LPCSTR>(LocalTimeOf(records.nLogon)), SecondsAfter(records.nStart, records.nLogon),
                   static_cast<LPCSTR>(strStart), static_cast<LPCSTR>(strRun));
        else
            Format(szText, sizeof(szText), szLastStartOtherFirst, static_cast<LPCSTR>(records.strLogonAccount),
                   static_cast<LPCSTR>(LocalTimeOf(records.nLogon)), SecondsAfter(records.nStart, records.nLogon),
                   static_cast<LPCSTR>(strStart), pszUser, static_cast<LPCSTR>(strRun));
    } else if (records.lResults[LOG_SECURITY] != ERROR_SUCCESS) {
        finding.nSeverity = SEVERITY_WARN;
        Format(szText, sizeof(szText), szLastStartUnreadable, pszUser, static_cast<LPCSTR>(strStart),
               static_cast<LPCSTR>(SystemErrorText(records.lResults[LOG_SECURITY])), static_cast<LPCSTR>(strRun));
    } else {
        finding.nSeverity = SEVERITY_WARN;
        Format(szText, sizeof(szText), szLastStartNoLogon, pszUser, static_cast<LPCSTR>(strStart),
               static_cast<LPCSTR>(strRun));
    }
    finding.strText = OneLine(szText);
}

void WriteLastStartLine(const LastStartFinding& finding)
{
    WriteOut(g_severityWords[finding.nSeverity]);
    WriteOut(" last start: ");
    WriteOut(finding.strText);
    WriteOut("\r\n");
}

// 2025-03-04T07:00:41Z: UTC, to the second.
static void TimeMember(CJson& json, LPCSTR pszKey, ULONGLONG nWhen)
{
    FILETIME ft = { static_cast<DWORD>(nWhen), static_cast<DWORD>(nWhen >> 32) };
    SYSTEMTIME st;
    char szTime[32];
    if (!FileTimeToSystemTime(&ft, &st))
        ZeroMemory(&st, sizeof(st));
    Format(szTime, sizeof(szTime), "%04u-%02u-%02uT%02u:%02u:%02uZ", st.wYear, st.wMonth, st.wDay, st.wHour,
           st.wMinute, st.wSecond);
    json.String(pszKey, szTime);
}

void WriteLastStartJson(CJson& json, const LastStartFinding* pFinding)
{
    if (pFinding == NULL) {
        json.String("lastStart", NULL);
        return;
    }
    const LastStart& records = pFinding->records;
    json.BeginMember("lastStart");
    json.String("severity", g_severityWords[pFinding->nSeverity]);
    json.String("text", pFinding->strText);
    TimeMember(json, "start", records.nStart);
    json.Boolean("startRecorded", records.bStartRecorded);
    ULONGLONG nLogon = records.dwFailureEvent != 0 ? records.nFailure : records.nLogon;
    if (records.dwRunEvent != 0) {
        json.BeginMember("kestroveRun");
        TimeMember(json, "time", records.nRun);
        json.Number("eventId", static_cast<int>(records.dwRunEvent));
        if (nLogon == 0)
            json.String("beforeLogon", NULL);
        else
            json.Boolean("beforeLogon", records.nRun <= nLogon);
        json.EndObject();
    } else {
        json.String("kestroveRun", NULL);
    }
    if (records.nLogon != 0) {
        json.BeginMember("logon");
        TimeMember(json, "time", records.nLogon);
        json.String("account", records.strLogonAccount);
        json.Boolean("storedAccount", records.bStoredAccount);
        json.Number("secondsAfterStart", static_cast<int>(SecondsAfter(records.nStart, records.nLogon)));
        json.EndObject();
    } else {
        json.String("logon", NULL);
    }
    if (records.dwFailureEvent != 0) {
        json.BeginMember("failure");
        TimeMember(json, "time", records.nFailure);
        json.Number("eventId", static_cast<int>(records.dwFailureEvent));
        json.WideString("log", g_wszLastStartLogs[records.dwFailureEvent == EVENT_LOGON_FAILED ? LOG_SECURITY
                                                                                              : LOG_LOGON_UI]);
        char szCode[16];
        Format(szCode, sizeof(szCode), "0x%08lX", records.dwStatus);
        json.String("code", records.dwStatus != 0 ? szCode : NULL);
        json.String("words", pFinding->strReason);
        json.EndObject();
    } else {
        json.String("failure", NULL);
    }
    json.BeginArray("unreadable");
    for (int i = 0; i < LOG_COUNT; i++) {
        if (records.lResults[i] == ERROR_SUCCESS)
            continue;
        json.BeginElement();
        json.WideString("log", g_wszLastStartLogs[i]);
        json.String("error", SystemErrorText(records.lResults[i]));
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
}
