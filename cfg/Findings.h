#pragma once

#include "../framework/base/String.h"

// check's words: every finding it can give, with its severity, the words
// for each refusal of Windows, and the sums. They are written only in
// Findings.cpp.

enum Severity : unsigned char
{
    SEVERITY_OK,
    SEVERITY_WARN,
    SEVERITY_FAIL,
};

// Every answer check can give; its text may take one %s.
enum Finding : unsigned char
{
    // The findings of the logon key not as Kestrove writes it, first: they
    // end in the logon key's advice (below).
    AUTO_ADMIN_LOGON_NOT_APPLIED,
    AUTO_ADMIN_LOGON_NUMBER,        // 1 as a REG_DWORD
    USER_NAME_OTHER,
    DOMAIN_NAME_OTHER,
    SECRET_OTHER,
    PASSWORD_NOWHERE,
    PASSWORD_IN_PLAIN_TEXT,
    LAST_ADVISED = PASSWORD_IN_PLAIN_TEXT,
    AUTO_ADMIN_LOGON_ON,
    AUTO_ADMIN_LOGON_SWITCHED_OFF,
    USER_NAME_SAME,
    DOMAIN_NAME_SAME,
    DOMAIN_NAME_LOCAL,          // "." for a local account
    DOMAIN_NAME_UNKNOWN,
    SECRET_SAME,
    SECRET_NOT_COMPARED,
    SECRET_UNREADABLE,
    PASSWORD_EMPTY_STORED,
    AUTO_LOGON_COUNT_NONE,
    AUTO_LOGON_COUNT_ZERO,
    AUTO_LOGON_COUNT_LEFT,
    AUTO_LOGON_COUNT_OTHER_TYPE,
    LEGAL_NOTICE_EMPTY,
    LEGAL_NOTICE_SET,
    CREDENTIALS_TAKEN,
    CREDENTIALS_REFUSED,
    CREDENTIALS_PASSWORD_UNREADABLE,    // protected on another machine, or damaged
    CREDENTIALS_PASSWORD_NOT_TEXT,      // ... to CUT_OFF, the other forms, one managed way out for all
    CREDENTIALS_PASSWORD_TOO_LONG,
    CREDENTIALS_PASSWORD_CUT_OFF,
    CREDENTIALS_NOT_CHECKED,
    CREDENTIALS_NOT_CONVERTED,
    ACCOUNT_USABLE,
    ACCOUNT_MISSING,
    ACCOUNT_DISABLED,
    ACCOUNT_LOCKED_OUT,
    ACCOUNT_UNREADABLE,
    ACCOUNT_PASSWORD_NEVER_EXPIRES,
    ACCOUNT_PASSWORD_NO_MAXIMUM_AGE,
    ACCOUNT_PASSWORD_EXPIRED,
    ACCOUNT_PASSWORD_EXPIRES_SOON,
    ACCOUNT_PASSWORD_EXPIRES_LATER,
    ACCOUNT_MAXIMUM_AGE_UNREADABLE,
    CACHED_LOGONS_KEPT,
    CACHED_LOGONS_NONE,
    MANAGED_IN_STEP,
    MANAGED_REFUSED,
    MANAGED_PENDING,
    MANAGED_OVERDUE,
    MANAGED_NOTE_UNREADABLE,
    ROTATION_TASK_READY,
    ROTATION_TASK_EVERY_NIGHT,
    ROTATION_TASK_COMMAND_UNREADABLE,
    ROTATION_TASK_MISSING,
    ROTATION_TASK_DISABLED,
    ROTATION_TASK_UNREADABLE,
    ROTATION_TASK_OTHER_COMMAND,
    WRITER_AT_WORK,
    WRITER_ENTRY_CUT_OFF,       // a person's entry cut off while it was stored
    SETTINGS_KEY_CLOSED,
    SETTINGS_KEY_OPEN_TO_OTHERS,
    SETTINGS_KEY_DACL_UNREADABLE,
    // What Windows 10 and 11 themselves do to an automatic logon.
    PASSWORDLESS_OFF,
    PASSWORDLESS_OTHER_ACCOUNT,
    PASSWORDLESS_MICROSOFT_ACCOUNT,
    POLICY_UNREADABLE,          // of these, a key that is there but cannot be read
    EAS_POLICIES_NONE,
    EAS_POLICIES_SET,
    ENTRA_ACCOUNT_NOT,
    ENTRA_ACCOUNT,
    ENTRA_ACCOUNT_JOINED,       // a bare user principal name, the device joined to Entra ID
    ENTRA_ACCOUNT_NOT_JOINED,
    ENTRA_ACCOUNT_HYBRID,       // ... and to a domain: the domain's account
    LAPS_NONE,
    LAPS_OTHER,
    LAPS_STORED_ACCOUNT,
    LAPS_MANAGED_ACCOUNT,
    LAPS_SWITCHED_OFF,
    LAPS_NOT_KNOWN,
    ASSIGNED_ACCESS_NONE,
    ASSIGNED_ACCESS_NOT_FOR_LOGON,  // configured, or another account logs on, but not for that account
    ASSIGNED_ACCESS_AGREES,         // configured for the stored account
    ASSIGNED_ACCESS_NOT_KNOWN,
    ASSIGNED_ACCESS_COMPETES,       // Windows' kiosk logs its account on, Kestrove another or none
    ASSIGNED_ACCESS_KESTROVE_GONE,  // ... and Kestrove has no settings
    SHIFT_SKIPS_LOGON,
    SHIFT_IGNORED,
};

// The tables of words are packed, ten bytes a row where the pointer's
// alignment would make sixteen: kestrovecfg's size is a goal.
#pragma pack(push, 2)
struct FindingText
{
    Finding nFinding;
    Severity nSeverity;
    LPCSTR pszText;     // may take one %s
};
// NULL for a finding without words, which is a fault of the table.
const FindingText* FindingOf(Finding nFinding);
// Its words where the account is one Kestrove manages, whose ways out are
// "set /managed" and "rotate", never a person's set: NULL when they are the
// same. bUserName: they take the stored user name in place of the detail,
// once or twice.
struct ManagedWords
{
    Finding nFinding;
    bool bUserName;
    LPCSTR pszText;
};
#pragma pack(pop)
const ManagedWords* ManagedWordsOf(Finding nFinding);

// What every finding of the logon key that is not as Kestrove writes it
// advises, decided once: Kestrove's apply; the password stored again
// first, as a person does or (a managed account) as set /managed makes a
// new one; or nothing of Kestrove's, where Windows' own kiosk wrote the logon
// key, which such a finding then only warns of.
enum LogonAdvice
{
    ADVICE_APPLY,
    ADVICE_STORE_AGAIN,
    ADVICE_MANAGED_AFRESH,
    ADVICE_KIOSK,
};
// Each takes one %s: the stored user name, or the kiosk's account.
extern const char* const g_logonAdvice[4];
// Whether it is one of those findings of the logon key.
inline bool EndsInLogonAdvice(Finding nFinding) { return nFinding <= LAST_ADVISED; }

// "ok", "warn" or "fail".
extern const char g_severityWords[3][5];

// LogonUserW's refusal in plain words with what to do (for an account
// Kestrove manages, bManaged, its own ways out); the system's words for any
// other.
CString RefusalText(LONG lError, BOOL bManaged = FALSE);

// When a password expires soon: takes the day and the days left.
extern const char szExpiresInDays[];
// A task's command that the code page cannot hold, in its place.
extern const char szTaskCommandNotInCodePage[];

// The sums after the lines: how many failed (then how many warnings).
extern const char szSummaryFailed[];        // takes the failures and the warnings
extern const char szSummaryLogsOn[];        // takes the warnings

// The last start, as Windows recorded it: one line after the sums, which
// it does not count. Its times are this computer's; each %s as said. After
// the sentence come Kestrove's run at that start, a logon after a failure,
// and a resume since the start (below).
extern const char szLastStartLoggedOn[];    // the account as recorded, the logon, its seconds, the start
extern const char szLastStartOtherFirst[];  // the same, then the stored user name
extern const char szLastStartFailed[];      // the start, the failure, and one of these reasons:
extern const char szReasonRefused[];        //   the account, the status and its words
extern const char szReasonLogonUiStatus[];  //   the status and its words
extern const char szReasonLogonUiDetails[]; //   the details as Windows wrote them
extern const char szReasonLogonUiNone[];
extern const char szReasonNoPassword[];     //   what to do, one of these three:
extern const char szStoreAgainApply[];
extern const char szStoreAgainSet[];
extern const char szStoreAgainRotate[];
extern const char szLastStartNoLogon[];     // the stored user name, the start
extern const char szLastStartUnreadable[];  // the stored user name, the start, why (LogUnreadableText)
// The start as the line names it, after its time: by its kind (StartKind).
extern const char g_startKindWords[3][23];
// Kestrove's run at that start: when, its event, and how it went
// (RunOutcome).
extern const char szRunBefore[];
extern const char szRunAfter[];
extern const char szRunAt[];
extern const char szRunNone[];
extern const char szRunUnknown[];           // why (LogUnreadableText)
extern const char g_runOutcomeWords[4][21];
// After a failure, the first logon since: the account as recorded, when.
extern const char szThenStoredLoggedOn[];
extern const char szThenOtherLoggedOn[];
extern const char szResumed[];              // when Windows resumed from hibernation
// Why a log cannot be read, in words that fit the cause, with what to do.
CString LogUnreadableText(LONG lError);
// Windows' reason for a failed logon, the NTSTATUS its records give, in
// plain words with what to do: for a managed account (bManaged, pszUserName
// its name) Kestrove's own steps.
CString LogonStatusText(DWORD dwStatus, BOOL bManaged, LPCSTR pszUserName);
