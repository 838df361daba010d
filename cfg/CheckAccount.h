#pragma once

#include "CheckResult.h"
#include "../registry/LogonState.h"
#include "../registry/Settings.h"

// check's findings about the account: whether Windows takes it, its own
// state, and a managed account's rotation.

// Windows' refusal of the stored account and password; ERROR_SUCCESS when
// it takes them or was not asked.
LONG JudgeCredentials(CCheckResult& result, const SettingsRead& read, const Settings& settings);
// A managed account, given Windows' refusal of its password (if any).
void JudgeManaged(CCheckResult& result, const SettingsRead& read, const Settings& settings, LONG lRefusal);
// A local account as this computer keeps it; of a domain account only what
// the start needs when no domain controller answers.
void JudgeAccount(CCheckResult& result, const Settings& settings, const LogonState& state);
