#pragma once

#include "CheckResult.h"
#include "../registry/LogonPolicies.h"
#include "../registry/LogonState.h"
#include "../registry/Settings.h"

// Windows' own kiosk as the logon key and its Assigned Access configuration
// tell it, never by an account's name: its finding (ASSIGNED_ACCESS_COMPETES
// where it logs an account on that Kestrove does not), the account it is
// about, and the error of what could not be read.
struct KioskLogon
{
    Finding nFinding;
    CString strAccount;
    LONG lResult;
};
void ReadKioskLogon(KioskLogon& kiosk, const LogonPolicies& policies, const Settings& settings,
                    const LogonState& state);
extern const char szAssignedAccessName[];   // "Assigned Access", the line's name

// check's findings about what Windows 10 and 11 themselves do to an
// automatic logon, outside the logon values: Windows Hello in place of a
// Microsoft account's password, Exchange ActiveSync's password rules, an
// Entra ID account (a bare user principal name by the device's join), the
// LAPS policy in force changing the account's password, Windows' own kiosk
// writing the logon key, and the Shift key.
void JudgeWindows(CCheckResult& result, const Settings& settings, const LogonState& state,
                  const LogonPolicies& policies, const KioskLogon& kiosk);
