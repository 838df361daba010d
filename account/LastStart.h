#pragma once

#include "../registry/Settings.h"

// What Windows itself recorded of its last start, read from its event logs
// by queries bounded to that start and to the events that tell: when it
// began, Kestrove's run, the first logon at the console, and a failed
// automatic logon of the stored account before it.

enum LastStartLog
{
    LOG_SYSTEM,         // the start: Kernel-General's event 12
    LOG_SECURITY,       // logons (4624) and failed logons (4625)
    LOG_LOGON_UI,       // the logon screen's own: automatic logon failed (5004), its password not loaded (5006)
    LOG_APPLICATION,    // Kestrove's run
    LOG_COUNT,
};
// The channels, as Windows names them.
extern const WCHAR* const g_wszLastStartLogs[LOG_COUNT];

// The events that tell of a logon: the Security log's, and the logon
// screen's of a failed automatic logon.
enum
{
    EVENT_LOGON = 4624,
    EVENT_LOGON_FAILED = 4625,
    EVENT_AUTOLOGON_FAILED = 5004,
    EVENT_AUTOLOGON_NO_PASSWORD = 5006,
};

struct LastStart
{
    LastStart();

    ULONGLONG nStart;               // a FILETIME's count, UTC, as are the times below
    BOOL bStartRecorded;            // by event 12; else it is now less the time Windows has run
    DWORD dwRunEvent;               // Kestrove's first event of a run since the start; 0: none
    ULONGLONG nRun;
    ULONGLONG nLogon;               // the first logon at the console since the start; 0: none
    CString strLogonAccount;        // DOMAIN\user, as the record names it
    BOOL bStoredAccount;            // it is the stored account's
    DWORD dwFailureEvent;           // before that logon, the stored account's automatic logon failed: 4625, 5004
                                    // or 5006; 0: it did not, as far as recorded
    ULONGLONG nFailure;
    DWORD dwStatus;                 // Windows' reason, an NTSTATUS; 0 when the record gives none
    CString strDetails;             // 5004's details when they are no status
    LONG lResults[LOG_COUNT];       // ERROR_SUCCESS, or why that log cannot be read (0 too for one not read)
};

void ReadLastStart(const Settings& settings, LastStart& lastStart);
