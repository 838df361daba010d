#include "CheckLastStart.h"

#include "Console.h"
#include "../eventlog/EventLog.h"
#include "../framework/base/ErrorText.h"

static const ULONGLONG TICKS_PER_SECOND = 10000000;

static ULONG SecondsAfter(ULONGLONG nStart, ULONGLONG nWhen)
{
    return nWhen > nStart ? static_cast<ULONG>((nWhen - nStart) / TICKS_PER_SECOND) : 0;
}

// Windows' reason for the failed automatic logon, with what to do for this
// account: Kestrove's own steps for a managed one, and never an apply where
// the stored password cannot be read, which an apply needs.
static CString ReasonOf(const LastStart& records, const SettingsRead& read, const Settings& settings)
{
    char szReason[1024];
    CString strWords = LogonStatusText(records.dwStatus, settings.bManaged, settings.strUserName);
    if (records.dwFailureEvent == EVENT_LOGON_FAILED)
        Format(szReason, sizeof(szReason), szReasonRefused, static_cast<LPCSTR>(settings.strUserName),
               records.dwStatus, static_cast<LPCSTR>(strWords));
    else if (records.dwFailureEvent == EVENT_AUTOLOGON_NO_PASSWORD)
        Format(szReason, sizeof(szReason), szReasonNoPassword,
               read.nPasswordForm != PASSWORD_UNREADABLE ? szStoreAgainApply
                   : settings.bManaged                    ? szStoreAgainRotate
                                                          : szStoreAgainSet);
    else if (records.dwStatus != 0)
        Format(szReason, sizeof(szReason), szReasonLogonUiStatus, records.dwStatus, static_cast<LPCSTR>(strWords));
    else if (!records.strDetails.IsEmpty())
        Format(szReason, sizeof(szReason), szReasonLogonUiDetails, static_cast<LPCSTR>(records.strDetails));
    else
        return CString(szReasonLogonUiNone);
    return CString(szReason);
}

// Kestrove's run, said after the sentence: before or after the logon, or
// the failure, that it tells of, with how it went.
static int WriteRun(char* psz, int cch, const LastStart& records)
{
    ULONGLONG nLogon = records.dwFailureEvent != 0 ? records.nFailure : records.nLogon;
    if (records.pRun != NULL)
        return Format(psz, cch, nLogon == 0 ? szRunAt : records.nRun <= nLogon ? szRunBefore : szRunAfter,
                      static_cast<LPCSTR>(LocalTimeOf(records.nRun)), records.pRun->wEventId,
                      g_runOutcomeWords[records.pRun->nOutcome]);
    if (records.lResults[LOG_APPLICATION] != ERROR_SUCCESS)
        return Format(psz, cch, szRunUnknown,
                      static_cast<LPCSTR>(LogUnreadableText(records.lResults[LOG_APPLICATION])));
    return Format(psz, cch, "%s", szRunNone);
}

void JudgeLastStart(LastStartFinding& finding, const SettingsRead& read, const Settings& settings)
{
    ReadLastStart(settings, g_runEvents, g_cRunEvents, finding.records);
    const LastStart& records = finding.records;
    char szStart[128];
    Format(szStart, sizeof(szStart), "%s%s", static_cast<LPCSTR>(LocalTimeOf(records.nStart)),
           g_startKindWords[records.nKind]);
    CString strLogon = LocalTimeOf(records.nLogon);
    LPCSTR pszAccount = records.strLogonAccount;
    ULONG nSeconds = SecondsAfter(records.nStart, records.nLogon);
    LPCSTR pszUser = settings.strUserName;
    char szText[3072];
    int cch = 0;
    finding.nSeverity = SEVERITY_WARN;
    if (records.dwFailureEvent != 0) {
        finding.nSeverity = SEVERITY_FAIL;
        finding.strReason = ReasonOf(records, read, settings);
        cch = Format(szText, sizeof(szText), szLastStartFailed, szStart,
                     static_cast<LPCSTR>(LocalTimeOf(records.nFailure)), static_cast<LPCSTR>(finding.strReason));
    } else if (records.nLogon != 0 && records.bStoredAccount) {
        finding.nSeverity = SEVERITY_OK;
        cch = Format(szText, sizeof(szText), szLastStartLoggedOn, pszAccount, static_cast<LPCSTR>(strLogon), nSeconds,
                     szStart);
    } else if (records.nLogon != 0) {
        cch = Format(szText, sizeof(szText), szLastStartOtherFirst, pszAccount, static_cast<LPCSTR>(strLogon),
                     nSeconds, szStart, pszUser);
    } else if (records.lResults[LOG_SECURITY] != ERROR_SUCCESS) {
        cch = Format(szText, sizeof(szText), szLastStartUnreadable, pszUser, szStart,
                     static_cast<LPCSTR>(LogUnreadableText(records.lResults[LOG_SECURITY])));
    } else {
        cch = Format(szText, sizeof(szText), szLastStartNoLogon, pszUser, szStart);
    }
    cch += WriteRun(szText + cch, sizeof(szText) - cch, records);
    // A refusal before the first logon: both are said, since a logon typed
    // at the logon screen looks as an automatic one does.
    if (records.dwFailureEvent != 0 && records.nLogon != 0)
        cch += Format(szText + cch, sizeof(szText) - cch,
                      records.bStoredAccount ? szThenStoredLoggedOn : szThenOtherLoggedOn, pszAccount,
                      static_cast<LPCSTR>(strLogon));
    if (records.nResumed != 0)
        Format(szText + cch, sizeof(szText) - cch, szResumed, static_cast<LPCSTR>(LocalTimeOf(records.nResumed)));
    finding.strText = OneLine(szText);
}

void WriteLastStartLine(const LastStartFinding& finding)
{
    WriteOut(g_severityWords[finding.nSeverity]);
    WriteOut(" last start: ");
    WriteOut(finding.strText);
    WriteOut("\r\n");
}

// 2025-03-04T07:00:41Z: UTC, to the second; null for 0.
static void TimeMember(CJson& json, LPCSTR pszKey, ULONGLONG nWhen)
{
    FILETIME ft = { static_cast<DWORD>(nWhen), static_cast<DWORD>(nWhen >> 32) };
    SYSTEMTIME st;
    char szTime[32];
    if (!FileTimeToSystemTime(&ft, &st))
        ZeroMemory(&st, sizeof(st));
    Format(szTime, sizeof(szTime), "%04u-%02u-%02uT%02u:%02u:%02uZ", st.wYear, st.wMonth, st.wDay, st.wHour,
           st.wMinute, st.wSecond);
    json.String(pszKey, nWhen != 0 ? szTime : NULL);
}

void WriteLastStartJson(CJson& json, const LastStartFinding* pFinding)
{
    if (pFinding == NULL) {
        json.String("lastStart", NULL);
        return;
    }
    static const char s_kinds[][12] = { "", "full", "fastStartup" };
    static const char s_outcomes[][19] = { "applied", "appliedSwitchedOff", "failed", "settled" };
    const LastStart& records = pFinding->records;
    json.BeginMember("lastStart");
    json.String("severity", g_severityWords[pFinding->nSeverity]);
    json.String("text", pFinding->strText);
    TimeMember(json, "start", records.nStart);
    json.Boolean("startRecorded", records.nKind != START_NOT_RECORDED);
    json.String("kind", records.nKind != START_NOT_RECORDED ? s_kinds[records.nKind] : NULL);
    TimeMember(json, "resumed", records.nResumed);
    ULONGLONG nLogon = records.dwFailureEvent != 0 ? records.nFailure : records.nLogon;
    if (records.pRun != NULL) {
        json.BeginMember("kestroveRun");
        TimeMember(json, "time", records.nRun);
        json.Number("eventId", records.pRun->wEventId);
        json.String("outcome", s_outcomes[records.pRun->nOutcome]);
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
