#pragma once

#include "LogonState.h"

// What else on this machine stops an automatic logon: settings and policies
// of Windows 10 and 11 outside the logon key, read once without changing
// anything, each key in its 64-bit view as the logon values are. A key that
// is not there is the normal case: its result is ERROR_FILE_NOT_FOUND.

// Under HKEY_LOCAL_MACHINE.
extern const char szPasswordLessKey[];      // "Software\Microsoft\Windows NT\CurrentVersion\PasswordLess\Device"
extern const char szEasPoliciesKey[];       // "System\CurrentControlSet\Control\EAS\Policies"
// Where Windows keeps the Assigned Access (kiosk) configuration it applied:
// under its subkey Configs, a subkey for each account a configuration is
// for, named by the account's SID.
extern const char szAssignedAccessKey[];    // "Software\Microsoft\Windows\AssignedAccessConfiguration"
// One subkey a join of this device to Entra ID, as dsregcmd /status reports it.
extern const char szJoinInfoKey[];          // "System\CurrentControlSet\Control\CloudDomainJoin\JoinInfo"

// Windows LAPS reads its policy from the first of its four roots that holds
// a setting, in this order, and ignores the others; a setting missing there
// takes its default. The last is legacy Microsoft LAPS's own.
enum LapsRoot
{
    LAPS_CSP,               // Software\Microsoft\Policies\LAPS (Intune)
    LAPS_GROUP_POLICY,      // Software\Microsoft\Windows\CurrentVersion\Policies\LAPS
    LAPS_LOCAL,             // Software\Microsoft\Windows\CurrentVersion\LAPS\Config
    LAPS_LEGACY,            // Software\Policies\Microsoft Services\AdmPwd
    LAPS_ROOT_COUNT
};

// The LAPS policy in force: the root that holds it or that could not be
// read, before which none held a setting.
struct LapsPolicy
{
    LPCSTR pszKey;          // NULL: no root holds a setting
    LONG lResult;           // of reading that root
    // Windows LAPS: BackupDirectory 1 (Entra ID) or 2 (Active Directory), 0
    // or none is off; legacy LAPS: AdmPwdEnabled 1.
    BOOL bSwitchedOn;
    // AdministratorAccountName, legacy LAPS's AdminAccountName; empty: the
    // built-in Administrator (RID 500).
    CString strAccountName;
    // AutomaticAccountManagementEnabled 1, from Windows 11 24H2 (build
    // LAPS_AUTOMATIC_BUILD) on, which earlier builds ignore: LAPS manages the account its
    // Target names, and no account by name: the built-in Administrator (0),
    // or (1, the default) an account of its own, named NameOrPrefix
    // (WLapsAdmin when none), or that prefix and more when RandomizeName is 1.
    BOOL bAutomatic;
    BOOL bAutomaticBuiltIn;
    CString strNameOrPrefix;
    BOOL bRandomized;
    // The setting by which it names the account it manages.
    LPCSTR pszAccountSetting;
};

// The first build of Windows that knows automatic account management.
enum { LAPS_AUTOMATIC_BUILD = 26100 };

struct LogonPolicies
{
    // CurrentBuildNumber; 0 when it cannot be read.
    DWORD dwBuild;
    // DevicePasswordLessBuildVersion, REG_DWORD 2: only Windows Hello signs
    // a Microsoft account in. Its lResult is the key's when that failed.
    StateValue passwordLess;
    // Exchange ActiveSync's password rules: the names of the values of its
    // key, ", " between them, shortened with "..." past about a line.
    LONG lEasResult;
    CString strEasValues;
    LapsPolicy laps;
    // Assigned Access: its key holds a configuration (a subkey or a value).
    LONG lAssignedAccessResult;
    BOOL bAssignedAccess;
    // Joined to Entra ID: JoinInfo holds a join; and to a domain, as
    // NetGetJoinInformation says (a NetAPI result).
    LONG lJoinResult;
    BOOL bEntraJoined;
    LONG lDomainJoinResult;
    BOOL bDomainJoined;
};

void ReadLogonPolicies(LogonPolicies& policies);
