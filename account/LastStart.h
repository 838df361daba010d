#pragma once

#include "../registry/Settings.h"

// What Windows itself recorded of its last start, read from its event logs
// newest first, each back only to that start: when it began and how (a full
// start or Fast Startup), Kestrove's run, the first logon at the console, and
// a failed automatic logon of the stored account before it.

enum LastStartLog
{
    LOG_SYSTEM,         // the start: Kernel-General's 12, Kernel-Boot's 27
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

enum StartKind
{
    START_NOT_RECORDED,     // the System log tells nothing: the start is now less the time Windows has run
    START_FULL,             // Kernel-General's 12, or Kernel-Boot's 27 of boot type 0
    START_FAST,             // Kernel-Boot's 27 of boot type 1: Fast Startup
};

// How a start-up run went, as its event tells.
enum RunOutcome
{
    RUN_APPLIED,
    RUN_APPLIED_OFF,        // applied, automatic logon switched off
    RUN_FAILED,
    RUN_SETTLED,            // a change cut off was settled; the rest of the run follows it
};

// One event a start-up run can write: its ID as the log has it.
struct RunEvent
{
    WORD wEventId;
    BYTE nOutcome;      // RunOutcome
};

struct LastStart
{
    LastStart();

    ULONGLONG nStart;               // a FILETIME's count, UTC, as are the times below
    StartKind nKind;
    ULONGLONG nResumed;             // the last resume from hibernation since the start; 0: none
    const RunEvent* pRun;           // Kestrove's run since the start: the event that ends it; NULL: none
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

// runEvents: every event a start-up run can write, cRunEvents of them.
void ReadLastStart(const Settings& settings, const RunEvent* pRunEvents, size_t cRunEvents, LastStart& lastStart);
