#include "Findings.h"

#include "Console.h"
#include "../framework/base/ErrorText.h"

static const FindingText s_findings[] = {
    { AUTO_ADMIN_LOGON_ON, SEVERITY_OK, "is 1: automatic logon is on." },
    { AUTO_ADMIN_LOGON_SWITCHED_OFF, SEVERITY_FAIL,
      "is not the text 1: automatic logon is switched off in the settings: run \"kestrovecfg set /enable\", then "
      "\"kestrovecfg apply\"." },
    { AUTO_ADMIN_LOGON_NOT_APPLIED, SEVERITY_FAIL, "is not the text 1: the settings are not applied" },
    { AUTO_ADMIN_LOGON_NUMBER, SEVERITY_WARN,
      "is 1 as a REG_DWORD, which Microsoft documents both ways: its Assigned Access recommendations write the "
      "number 1, its article on automatic logon and its registry reference the text 1" },
    { USER_NAME_SAME, SEVERITY_OK, "is %s, the stored user name." },
    { USER_NAME_OTHER, SEVERITY_FAIL,
      "is missing or not the stored user name %s: Windows would log on another account" },
    { DOMAIN_NAME_SAME, SEVERITY_OK, "is %s, the domain Windows logs on to." },
    { DOMAIN_NAME_OTHER, SEVERITY_FAIL, "is missing or not %s: Windows would look for the account elsewhere" },
    { DOMAIN_NAME_LOCAL, SEVERITY_OK,
      "is \".\": Windows looks for the account among this computer's own, where the stored one is." },
    { DOMAIN_NAME_UNKNOWN, SEVERITY_FAIL, "cannot be compared: this computer's name cannot be had: %s" },
    { SECRET_SAME, SEVERITY_OK, "the logon secret holds the stored password." },
    { SECRET_OTHER, SEVERITY_FAIL, "the logon secret holds another password than the stored one" },
    { SECRET_NOT_COMPARED, SEVERITY_WARN,
      "the logon secret is set, but cannot be compared with the stored password, which cannot be read: see "
      "credentials." },
    { SECRET_UNREADABLE, SEVERITY_WARN,
      "the logon secret cannot be read here, so whether Windows has the password is not known: run check elevated "
      "or as SYSTEM." },
    { PASSWORD_NOWHERE, SEVERITY_FAIL,
      "Windows has no password for the logon, neither the logon secret nor a plain text" },
    { PASSWORD_IN_PLAIN_TEXT, SEVERITY_WARN,
      "a plain-text password is in the logon key, where every user of this machine can read it" },
    { PASSWORD_EMPTY_STORED, SEVERITY_WARN,
      "the stored password is empty: Windows then logs on once and switches automatic logon off." },
    { AUTO_LOGON_COUNT_NONE, SEVERITY_OK, "is not set: automatic logon has no count." },
    { AUTO_LOGON_COUNT_ZERO, SEVERITY_FAIL,
      "is 0: no automatic logons are left: delete the value (reg delete \"HKLM\\%s\" /v AutoLogonCount /f "
      "/reg:64), then run \"kestrovecfg apply\"." },
    { AUTO_LOGON_COUNT_LEFT, SEVERITY_WARN,
      "is %s: that many automatic logons are left, then Windows switches automatic logon off." },
    { AUTO_LOGON_COUNT_OTHER_TYPE, SEVERITY_WARN, "is not a REG_DWORD, so it counts nothing: delete it." },
    { LEGAL_NOTICE_EMPTY, SEVERITY_OK, "is not set or empty: no legal notice holds up the start." },
    { LEGAL_NOTICE_SET, SEVERITY_FAIL,
      "is not empty: the start waits at the legal notice until someone presses OK: empty it, or take the policy "
      "that sets it away." },
    { CREDENTIALS_TAKEN, SEVERITY_OK, "Windows takes %s with the stored password." },
    { CREDENTIALS_REFUSED, SEVERITY_FAIL, "Windows refuses the stored account and password: %s" },
    { CREDENTIALS_PASSWORD_UNREADABLE, SEVERITY_FAIL,
      "the stored password (DefaultPassword in the settings key) was protected on another machine or damaged, and "
      "cannot be unprotected here: store it again with \"kestrovecfg set\"." },
    { CREDENTIALS_PASSWORD_NOT_TEXT, SEVERITY_FAIL,
      "the stored password (DefaultPassword in the settings key) is a value of type %s, neither a protected "
      "password nor text: store it again with \"kestrovecfg set\"." },
    { CREDENTIALS_PASSWORD_TOO_LONG, SEVERITY_FAIL,
      "the stored password (DefaultPassword in the settings key) is plain text too long to be read whole (499 "
      "characters at most): store it again with \"kestrovecfg set\", which protects it." },
    { CREDENTIALS_PASSWORD_CUT_OFF, SEVERITY_FAIL,
      "the stored password (DefaultPassword in the settings key) is plain text cut off before its end (it has no "
      "terminating zero): store it again with \"kestrovecfg set\", which protects it." },
    { CREDENTIALS_NOT_CHECKED, SEVERITY_WARN,
      "not checked: the stored password is empty, and Windows takes an empty one only at the console itself." },
    { CREDENTIALS_NOT_CONVERTED, SEVERITY_FAIL,
      "Windows cannot be asked: the stored user name, domain or password has no Unicode form: store them again "
      "with \"kestrovecfg set\": %s" },
    { ACCOUNT_USABLE, SEVERITY_OK, "%s is an account of this computer, enabled and not locked out." },
    { ACCOUNT_MISSING, SEVERITY_FAIL,
      "there is no account %s on this computer: create it, or store the right user name with \"kestrovecfg set\"." },
    { ACCOUNT_DISABLED, SEVERITY_FAIL, "%s is disabled, and Windows logs no one on with it: enable the account." },
    { ACCOUNT_LOCKED_OUT, SEVERITY_FAIL,
      "%s is locked out after too many wrong passwords: unlock the account, and make sure the stored password is "
      "its own." },
    { ACCOUNT_UNREADABLE, SEVERITY_WARN, "cannot be looked up on this computer: %s" },
    { ACCOUNT_PASSWORD_NEVER_EXPIRES, SEVERITY_OK, "never expires: the account's password is set not to." },
    { ACCOUNT_PASSWORD_NO_MAXIMUM_AGE, SEVERITY_OK, "never expires: this computer sets no maximum password age." },
    { ACCOUNT_PASSWORD_EXPIRED, SEVERITY_FAIL,
      "expired on %s, and Windows logs the account on only with a new one: give it one, then store it with "
      "\"kestrovecfg set\"." },
    { ACCOUNT_PASSWORD_EXPIRES_SOON, SEVERITY_WARN,
      "expires on %s, and from then on Windows logs the account on only with a new one: give it one before then "
      "and store it with \"kestrovecfg set\", or set the password never to expire." },
    { ACCOUNT_PASSWORD_EXPIRES_LATER, SEVERITY_OK, "expires on %s." },
    { ACCOUNT_MAXIMUM_AGE_UNREADABLE, SEVERITY_WARN,
      "whether it expires is not known: this computer's maximum password age cannot be read: %s" },
    { CACHED_LOGONS_KEPT, SEVERITY_OK,
      "is not 0: once the account has logged on, Windows can log it on at the start without a domain controller." },
    { CACHED_LOGONS_NONE, SEVERITY_WARN,
      "is 0: Windows keeps no domain logon, so the start logs on only when a domain controller answers." },
    { MANAGED_IN_STEP, SEVERITY_OK, "managed by Kestrove, its password set on %s." },
    { MANAGED_REFUSED, SEVERITY_FAIL,
      "the account refuses the stored password (someone changed it by hand): run \"kestrovecfg rotate\", which "
      "gives the account, the settings and the logon secret a new one together." },
    { MANAGED_PENDING, SEVERITY_WARN,
      "a change of its password was cut off: run \"kestrovecfg apply\", which finishes it or puts it back." },
    { MANAGED_NOTE_UNREADABLE, SEVERITY_WARN,
      "a change of its password was cut off, and its note cannot be read (it was made on another machine, or "
      "damaged): \"kestrovecfg apply\" drops it where Windows takes the stored password; else run \"kestrovecfg "
      "set /user:%s /managed\", which gives the account a new password and starts afresh." },
    { MANAGED_OVERDUE, SEVERITY_WARN,
      "managed by Kestrove, but rotation overdue since %s: the task \"Kestrove rotate\" has not given the account "
      "a new password: run \"kestrovecfg rotate\", and see why the task did not." },
    { ROTATION_TASK_READY, SEVERITY_OK,
      "is there and enabled: each night it gives the account a new password once the one it has is %s days old, "
      "or as soon as the machine is on after a night it was off." },
    { ROTATION_TASK_EVERY_NIGHT, SEVERITY_OK,
      "is there and enabled: it gives the account a new password every night, or as soon as the machine is on "
      "after a night it was off." },
    { ROTATION_TASK_COMMAND_UNREADABLE, SEVERITY_WARN,
      "is there and enabled, but its command cannot be read here, so whether the rotation is overdue is not "
      "known." },
    { ROTATION_TASK_MISSING, SEVERITY_WARN,
      "is missing, so nothing gives the managed account a new password: make the nightly task (see the README)." },
    { ROTATION_TASK_DISABLED, SEVERITY_WARN,
      "is disabled, so nothing gives the managed account a new password: enable it." },
    { ROTATION_TASK_UNREADABLE, SEVERITY_WARN,
      "cannot be read here, so whether anything gives the managed account a new password is not known: run check "
      "elevated or as SYSTEM: %s" },
    { ROTATION_TASK_OTHER_COMMAND, SEVERITY_WARN,
      "is there and enabled, but runs %s, not \"kestrovecfg rotate\", so nothing gives the managed account a new "
      "password: make it run \"kestrovecfg rotate /olderthan:DAYS\" (see the README)." },
    { WRITER_AT_WORK, SEVERITY_WARN,
      "another Kestrove program is changing them right now, so what follows may be half of its change: run check "
      "again once it has ended." },
    { WRITER_ENTRY_CUT_OFF, SEVERITY_FAIL,
      "were cut off while being stored (PendingEntry), so nothing applies them: run \"kestrovecfg set\"." },
    { SETTINGS_KEY_CLOSED, SEVERITY_OK, "only SYSTEM and Administrators have access to it." },
    { SETTINGS_KEY_OPEN_TO_OTHERS, SEVERITY_WARN,
      "grants access to others than SYSTEM and Administrators, who may read the password: run \"kestrovecfg "
      "set\" again, which restricts it." },
    { SETTINGS_KEY_DACL_UNREADABLE, SEVERITY_WARN, "its permissions cannot be read: %s" },
    { PASSWORDLESS_OFF, SEVERITY_OK, "is not 2: Windows takes a Microsoft account's password at sign-in." },
    { PASSWORDLESS_OTHER_ACCOUNT, SEVERITY_OK,
      "is 2, but the stored account is no Microsoft account: a local account is not affected." },
    { PASSWORDLESS_MICROSOFT_ACCOUNT, SEVERITY_FAIL,
      "is 2: Windows takes no Microsoft account's password at sign-in, only Windows Hello: turn off \"only allow "
      "Windows Hello sign-in for Microsoft accounts on this device\" (Settings, Accounts, Sign-in options), or use "
      "a local account." },
    { POLICY_UNREADABLE, SEVERITY_WARN,
      "cannot be read, so whether it stops the automatic logon is not known: run check elevated or as SYSTEM: %s" },
    { EAS_POLICIES_NONE, SEVERITY_OK, "holds no Exchange ActiveSync password rules." },
    { EAS_POLICIES_SET, SEVERITY_FAIL,
      "holds Exchange ActiveSync password rules (%s), with which Windows does not log on automatically, by design; "
      "Intune's device password rules are one source: remove them, or exempt this device." },
    { ENTRA_ACCOUNT_NOT, SEVERITY_OK, "%s is not an Entra ID account." },
    { ENTRA_ACCOUNT, SEVERITY_FAIL,
      "%s is an Entra ID account, which the logon key cannot log on: use a local account (\"kestrovecfg set "
      "/managed\" makes one)." },
    { ENTRA_ACCOUNT_JOINED, SEVERITY_FAIL,
      "%s is a user principal name on a device joined to Entra ID and to no domain, so an Entra ID account, which "
      "the logon key cannot log on: use a local account (\"kestrovecfg set /managed\" makes one)." },
    { ENTRA_ACCOUNT_NOT_JOINED, SEVERITY_OK, "%s is not an Entra ID account: this device is not joined to Entra ID." },
    { ENTRA_ACCOUNT_HYBRID, SEVERITY_OK,
      "%s is a user principal name on a device joined to Entra ID and to a domain (hybrid): the domain's account." },
    { LAPS_NONE, SEVERITY_OK, "no LAPS policy is set here: none manages the stored account's password." },
    { LAPS_OTHER, SEVERITY_OK,
      "%s, the LAPS policy in force (Windows reads no other), leaves the stored account alone." },
    { LAPS_STORED_ACCOUNT, SEVERITY_FAIL,
      "%s, the LAPS policy in force, manages the stored account by its %s: LAPS changes its password on its own "
      "schedule, and the stored one stops working: take the account out of that setting." },
    { LAPS_MANAGED_ACCOUNT, SEVERITY_FAIL,
      "%s, the LAPS policy in force, manages the account whose password Kestrove manages, by its %s: two owners of "
      "one password: take the account out of that setting." },
    { LAPS_SWITCHED_OFF, SEVERITY_WARN,
      "%s, the LAPS policy in force, is off, but once on it manages the stored account by its %s and changes its "
      "password: take the account out of that setting." },
    { LAPS_NOT_KNOWN, SEVERITY_WARN,
      "whether %s, the LAPS policy in force, manages the stored account is not known: it manages the built-in "
      "Administrator or an account named by SID, and the stored account cannot be looked up." },
    { ASSIGNED_ACCESS_NONE, SEVERITY_OK, "is not configured: no kiosk of Windows' own writes the logon key." },
    { ASSIGNED_ACCESS_NOT_FOR_LOGON, SEVERITY_OK,
      "has no configuration for the account the logon key logs on: no kiosk of Windows' own writes it (an account "
      "a removed configuration left is like any other)." },
    { ASSIGNED_ACCESS_AGREES, SEVERITY_OK,
      "is configured for %s, the stored account: the kiosk and Kestrove's logon agree." },
    { ASSIGNED_ACCESS_NOT_KNOWN, SEVERITY_WARN,
      "is configured, but whether for the account the logon key logs on cannot be read: %s" },
    { ASSIGNED_ACCESS_COMPETES, SEVERITY_WARN,
      "logs %s on automatically (its configuration for the account the logon key names) and writes the logon key "
      "as Kestrove does; the last to write it wins: to keep the kiosk, run \"kestrovecfg remove /keeplogon\"; for "
      "Kestrove's logon, end the AutoLogonAccount of its Assigned Access configuration, then run \"kestrovecfg "
      "apply\"." },
    { ASSIGNED_ACCESS_KESTROVE_GONE, SEVERITY_OK,
      "logs %s on automatically (its configuration for the account the logon key names), and Kestrove has no "
      "settings here: the kiosk owns the logon." },
    { SHIFT_SKIPS_LOGON, SEVERITY_OK,
      "is not the text 1: holding Shift at start-up skips the automatic logon, a way out of a kiosk; the text 1 "
      "closes it." },
    { SHIFT_IGNORED, SEVERITY_OK, "is 1: holding Shift at start-up does not skip the automatic logon." },
};

const FindingText* FindingOf(Finding nFinding)
{
    for (size_t i = 0; i < ARRAYSIZE(s_findings); i++) {
        if (s_findings[i].nFinding == nFinding)
            return &s_findings[i];
    }
    return NULL;
}

static const ManagedWords s_managedWords[] = {
    { AUTO_ADMIN_LOGON_SWITCHED_OFF, true,
      "is not the text 1: automatic logon is switched off in the settings: run \"kestrovecfg set /user:%s /managed "
      "/enable\"." },
    // Of every form of a stored password that cannot be read (below).
    { CREDENTIALS_PASSWORD_UNREADABLE, true,
      "the stored password cannot be read here: run \"kestrovecfg set /user:%s /managed\", which makes a new one." },
    { ACCOUNT_MISSING, true, "there is no account %s on this computer: \"kestrovecfg set /user:%s /managed\" makes it." },
    { ACCOUNT_PASSWORD_EXPIRED, false, "expired on %s: run \"kestrovecfg rotate\", which gives the account a new one." },
    { ACCOUNT_PASSWORD_EXPIRES_SOON, false, "expires on %s: run \"kestrovecfg rotate\" before then." },
    { SETTINGS_KEY_OPEN_TO_OTHERS, false,
      "grants access to others than SYSTEM and Administrators, who may read the password: run \"kestrovecfg "
      "rotate\", which restricts it." },
};

const ManagedWords* ManagedWordsOf(Finding nFinding)
{
    if (nFinding >= CREDENTIALS_PASSWORD_NOT_TEXT && nFinding <= CREDENTIALS_PASSWORD_CUT_OFF)
        nFinding = CREDENTIALS_PASSWORD_UNREADABLE;
    for (size_t i = 0; i < ARRAYSIZE(s_managedWords); i++) {
        if (s_managedWords[i].nFinding == nFinding)
            return &s_managedWords[i];
    }
    return NULL;
}

const char* const g_logonAdvice[4] = {
    ": run \"kestrovecfg apply\".",
    ", and the stored password cannot be read, which an apply needs: store it again with \"kestrovecfg set\", then "
    "run \"kestrovecfg apply\".",
    ", and the stored password cannot be read, which an apply needs: run \"kestrovecfg set /user:%s /managed\", "
    "which makes a new one and applies it.",
    ": Windows' own kiosk wrote it for %s (see Assigned Access).",
};

const char g_severityWords[3][5] = { "ok", "warn", "fail" };

// LogonUserW's refusals in plain words, each with what to do.
static const struct
{
    LONG lError;
    LPCSTR pszText;
} s_refusals[] = {
    { ERROR_LOGON_FAILURE,
      "the user name or the password is wrong, or there is no such account: store the right password with "
      "\"kestrovecfg set\"." },
    { ERROR_PASSWORD_EXPIRED,
      "the account's password has expired: give the account a new one, then store it with \"kestrovecfg set\"." },
    { ERROR_PASSWORD_MUST_CHANGE,
      "the account must change its password at its next logon, which an automatic logon cannot do: give it a new "
      "password without that demand, then store it with \"kestrovecfg set\"." },
    { ERROR_ACCOUNT_DISABLED, "the account is disabled: enable it." },
    { ERROR_ACCOUNT_LOCKED_OUT,
      "the account is locked out after too many wrong passwords: unlock it, and make sure the stored password is "
      "its own." },
    { ERROR_INVALID_LOGON_HOURS,
      "the account may not log on at this time (its logon hours): allow it the hours at which this machine "
      "starts." },
    { ERROR_INVALID_WORKSTATION,
      "the account may not log on at this computer (its logon workstations): add this computer to them." },
    { ERROR_LOGON_TYPE_NOT_GRANTED,
      "the account is not granted logon at this computer (\"Allow log on locally\", or \"Deny log on locally\" "
      "names it): grant it that right." },
    { ERROR_NO_LOGON_SERVERS,
      "no domain controller answers, so Windows cannot check the domain account now: make sure this computer "
      "reaches its domain." },
};

// A managed account's own, where a person's would store a password.
static const struct
{
    LONG lError;
    LPCSTR pszText;
} s_managedRefusals[] = {
    { ERROR_LOGON_FAILURE, "the password is wrong (someone changed it by hand): run \"kestrovecfg rotate\"." },
    { ERROR_PASSWORD_EXPIRED, "the account's password has expired: run \"kestrovecfg rotate\"." },
    { ERROR_PASSWORD_MUST_CHANGE,
      "the account must change its password at its next logon: take that demand off it, then run \"kestrovecfg "
      "rotate\"." },
};

CString RefusalText(LONG lError, BOOL bManaged)
{
    for (size_t i = 0; bManaged && i < ARRAYSIZE(s_managedRefusals); i++) {
        if (s_managedRefusals[i].lError == lError)
            return CString(s_managedRefusals[i].pszText);
    }
    for (size_t i = 0; i < ARRAYSIZE(s_refusals); i++) {
        if (s_refusals[i].lError == lError)
            return CString(s_refusals[i].pszText);
    }
    return SystemErrorText(lError);
}

const char szExpiresInDays[] = "%s, in %d days";
const char szTaskCommandNotInCodePage[] = "a command this code page cannot hold";

const char szSummaryFailed[] = "%d failed, %d warnings: this machine will not log on by itself.";
const char szSummaryLogsOn[] = "0 failed, %d warnings: this machine logs on by itself at its next start.";

const char szLastStartLoggedOn[] = "%s logged on automatically at %s, %lu seconds after the start at %s.";
const char szLastStartOtherFirst[] =
    "%s logged on first, at %s, %lu seconds after the start at %s, not the stored account %s: typed at the logon "
    "screen, or a person's own automatic logon.";
const char szLastStartFailed[] = "the start at %s did not log on automatically: at %s %s";
const char szReasonRefused[] = "Windows refused %s with 0x%08lX: %s";
const char szReasonLogonUiStatus[] = "Windows' automatic logon failed (event 5004) with 0x%08lX: %s";
const char szReasonLogonUiDetails[] = "Windows' automatic logon failed (event 5004): \"%s\".";
const char szReasonLogonUiNone[] = "Windows' automatic logon failed (event 5004), giving no reason.";
const char szReasonNoPassword[] =
    "Windows could not load the automatic logon's password (event 5006) and showed its logon screen: %s";
const char szStoreAgainApply[] = "run \"kestrovecfg apply\", which stores it again.";
const char szStoreAgainSet[] = "store it again with \"kestrovecfg set\", then run \"kestrovecfg apply\".";
const char szStoreAgainRotate[] = "run \"kestrovecfg rotate\", which gives it a new one.";
const char szLastStartNoLogon[] =
    "no automatic logon of %s recorded since the start at %s: a client computer records a failed logon only where "
    "its audit policy includes failures (auditpol /set /subcategory:{0CCE9215-69AE-11D9-BED3-505054503030} "
    "/failure:enable, and {0CCE9217-69AE-11D9-BED3-505054503030} for lockouts).";
const char szLastStartUnreadable[] =
    "whether %s logged on automatically at the start at %s is not known: the Security log cannot be read here: %s";
const char g_startKindWords[3][23] = { " (the last full start)", " (full start)", " (Fast Startup)" };
const char szRunBefore[] = " Kestrove ran before it, at %s (event %lu, %s).";
const char szRunAfter[] = " Kestrove ran only after it, at %s (event %lu, %s).";
const char szRunAt[] = " Kestrove ran at %s (event %lu, %s).";
const char szRunNone[] = " Kestrove recorded no run since the start.";
const char szRunUnknown[] = " Whether Kestrove ran is not known: the Application log cannot be read: %s";
const char g_runOutcomeWords[4][21] = { "applied", "applied switched off", "failed", "a change settled" };
const char szThenStoredLoggedOn[] = " Then %s logged on, at %s: typed, or a later automatic try.";
const char szThenOtherLoggedOn[] = " Then %s logged on, at %s.";
const char szResumed[] = " Windows resumed from hibernation at %s, which logs no one on.";

CString LogUnreadableText(LONG lError)
{
    // For any other cause, the system's words alone.
    LPCSTR pszText = lError == ERROR_ACCESS_DENIED ? "run check elevated or as SYSTEM: %s"
        : lError == ERROR_TIMEOUT                  ? "the Event Log service did not answer in time: try again."
        // The service, reached by RPC, is not there.
        : lError == RPC_S_SERVER_UNAVAILABLE || lError == EPT_S_NOT_REGISTERED
            ? "the Event Log service is not running: start it."
        : lError == ERROR_EVT_CHANNEL_NOT_FOUND ? "this Windows has no such log."
                                                : "%s";
    char szText[512];
    Format(szText, sizeof(szText), pszText, static_cast<LPCSTR>(SystemErrorText(lError)));
    return CString(szText);
}

// The reasons of a failed logon that the records give (event 4625's Status
// and SubStatus), in the words of LogonUserW's refusal where it has one.
static const struct
{
    DWORD dwStatus;
    LONG lError;
    LPCSTR pszText;     // or NULL for the refusal's
} s_logonStatuses[] = {
    { 0xC000006A, 0, "the stored password is wrong: store the account's own with \"kestrovecfg set\"." },
    { 0xC0000064, 0, "there is no such account: create it, or store the right user name with \"kestrovecfg set\"." },
    { 0xC000006F, ERROR_INVALID_LOGON_HOURS, NULL },
    { 0xC0000070, ERROR_INVALID_WORKSTATION, NULL },
    { 0xC0000071, ERROR_PASSWORD_EXPIRED, NULL },
    { 0xC0000072, ERROR_ACCOUNT_DISABLED, NULL },
    { 0xC0000193, 0, "the account has expired: extend it, or set it never to expire." },
    { 0xC0000224, ERROR_PASSWORD_MUST_CHANGE, NULL },
    { 0xC0000234, ERROR_ACCOUNT_LOCKED_OUT, NULL },
    { 0xC000015B, ERROR_LOGON_TYPE_NOT_GRANTED, NULL },
    { 0xC000005E, ERROR_NO_LOGON_SERVERS, NULL },
    { 0xC0000133, 0,
      "this computer's clock and its domain controller's differ too much: correct this computer's time, then start "
      "it again." },
    // Only "the logon failed", where no SubStatus says more.
    { 0xC000006D, ERROR_LOGON_FAILURE, NULL },
};

CString LogonStatusText(DWORD dwStatus, BOOL bManaged, LPCSTR pszUserName)
{
    // A managed account's password is Kestrove's to give, never a person's
    // to store: Kestrove's own steps.
    LPCSTR pszManaged = !bManaged ? NULL
        : dwStatus == 0xC000006A || dwStatus == 0xC000006D ? FindingOf(MANAGED_REFUSED)->pszText
        : dwStatus == 0xC0000071 ? "the account's password has expired: run \"kestrovecfg rotate\", which gives it a new one."
        : dwStatus == 0xC0000064 ? "there is no such account: run \"kestrovecfg set /user:%s /managed\", which makes it."
        : dwStatus == 0xC0000224 ? "the account must change its password at its next logon: run \"net user %s "
                                   "/logonpasswordchg:no\", then \"kestrovecfg rotate\"."
                                 : NULL;
    if (pszManaged != NULL) {
        char szText[1024];
        Format(szText, sizeof(szText), pszManaged, pszUserName);
        return CString(szText);
    }
    for (size_t i = 0; i < ARRAYSIZE(s_logonStatuses); i++) {
        if (s_logonStatuses[i].dwStatus == dwStatus)
            return s_logonStatuses[i].pszText != NULL ? CString(s_logonStatuses[i].pszText)
                                                      : RefusalText(s_logonStatuses[i].lError);
    }
    return CString("a reason not named here: see Microsoft's reference of event 4625 for the code.");
}
