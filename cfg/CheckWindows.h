#pragma once

#include "CheckResult.h"
#include "../registry/LogonState.h"
#include "../registry/Settings.h"

// check's findings about what Windows 10 and 11 themselves do to an
// automatic logon, outside the logon values: Windows Hello in place of a
// Microsoft account's password, Exchange ActiveSync's password rules, an
// Entra ID account (a bare user principal name by the device's join), the
// LAPS policy in force changing the account's password, Windows' own kiosk
// writing the logon key, and the Shift key.
void JudgeWindows(CCheckResult& result, const Settings& settings, const LogonState& state);
