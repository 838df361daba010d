#pragma once

#include "LogonState.h"

// What else on this machine stops an automatic logon: settings and policies
// of Windows 10 and 11 outside the logon key, read once without changing
// anything, each key in its 64-bit view as the logon values are. A key that
// is not there is the normal case: its result is ERROR_FILE_NOT_FOUND.

// Under HKEY_LOCAL_MACHINE.
extern const char szPasswordLessKey[];      // "Software\Microsoft\Windows NT\CurrentVersion\PasswordLess\Device"
extern const char szEasPoliciesKey[];       // "System\CurrentControlSet\Control\EAS\Policies"

// Windows LAPS takes its policy from Intune or from Group Policy; legacy
// LAPS (and Windows LAPS in its place) from a Group Policy of its own.
enum LapsPolicySource
{
    LAPS_INTUNE,            // Software\Microsoft\Policies\LAPS
    LAPS_GROUP_POLICY,      // Software\Policies\Microsoft\Windows\LAPS
    LAPS_LEGACY,            // Software\Policies\Microsoft Services\AdmPwd
    LAPS_SOURCE_COUNT
};

struct LapsPolicy
{
    LPCSTR pszKey;
    LONG lResult;           // of opening and reading its key
    // Windows LAPS: BackupDirectory 1 (Entra ID) or 2 (Active Directory), 0
    // or none is off; legacy LAPS: AdmPwdEnabled 1.
    BOOL bSwitchedOn;
    // AdministratorAccountName, legacy LAPS's AdminAccountName; empty: the
    // built-in Administrator, which LAPS then manages.
    CString strAccountName;
};

struct LogonPolicies
{
    // DevicePasswordLessBuildVersion, REG_DWORD 2: only Windows Hello signs
    // a Microsoft account in. Its lResult is the key's when that failed.
    StateValue passwordLess;
    // Exchange ActiveSync's password rules: the names of the values of its
    // key, ", " between them, shortened with "..." past about a line.
    LONG lEasResult;
    CString strEasValues;
    LapsPolicy laps[LAPS_SOURCE_COUNT];
};

void ReadLogonPolicies(LogonPolicies& policies);
