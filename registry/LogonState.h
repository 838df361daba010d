#pragma once

#include "LogonValues.h"

// What the logon key holds now, read once without changing anything: what
// "kestrovecfg show" prints and "kestrovecfg check" judges.

// Legal notices live in the logon key and, set by policy, here.
extern const char szSystemPolicyKey[];      // "Software\Microsoft\Windows\CurrentVersion\Policies\System"

enum LogonStateValue
{
    STATE_USER_NAME,
    STATE_DOMAIN,
    STATE_DOMAIN_NAME,
    STATE_AUTO_ADMIN_LOGON,
    STATE_FORCE_KESTROVE,
    STATE_DONT_DISPLAY_LAST_USER_NAME,
    STATE_PLAIN_PASSWORD,           // only whether it is there: its text is never read
    STATE_AUTO_LOGON_COUNT,
    STATE_LEGAL_NOTICE_CAPTION,
    STATE_LEGAL_NOTICE_TEXT,
    STATE_POLICY_LEGAL_NOTICE_CAPTION,  // in the policy key
    STATE_POLICY_LEGAL_NOTICE_TEXT,
    STATE_CACHED_LOGONS_COUNT,      // how many domain logons Windows keeps to log on without a domain controller
    STATE_IGNORE_SHIFT_OVERRIDE,    // the text 1: holding Shift at start-up no longer skips the automatic logon
    STATE_VALUE_COUNT
};

struct StateValue
{
    LPCSTR pszName;
    LONG lResult;       // of the read: ERROR_FILE_NOT_FOUND when it is not there
    DWORD dwType;
    CString strText;    // a REG_SZ or REG_EXPAND_SZ, up to its first zero
    DWORD dwNumber;     // a REG_DWORD

    BOOL Exists() const { return lResult == ERROR_SUCCESS; }
    BOOL IsText() const { return Exists() && (dwType == REG_SZ || dwType == REG_EXPAND_SZ); }
    // A switch of the logon key that is on: the text 1, as a REG_SZ.
    BOOL IsOne() const { return Exists() && dwType == REG_SZ && strText == "1"; }
};

struct LogonState
{
    LONG lOpenResult;           // the logon key, read-only, in its 64-bit view
    LONG lPolicyOpenResult;     // ERROR_FILE_NOT_FOUND when no policy is set
    StateValue values[STATE_VALUE_COUNT];
    LogonSecretState nSecret;
    BOOL bSecretIsPassword;     // the secret holds the password given to ReadLogonState
};

// With pstrPassword the secret is compared with it in memory; nothing of
// either is kept.
void ReadLogonState(LogonState& state, const CString* pstrPassword = NULL);

// One value of a key opened with lOpenResult (its result when that failed),
// value.pszName set: its type, and its number or, when bTextWanted, its text.
void ReadStateValue(HKEY hKey, LONG lOpenResult, StateValue& value, BOOL bTextWanted = TRUE);
