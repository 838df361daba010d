#pragma once

#include "Report.h"
#include "../account/ManagedChange.h"

// What more than one command does about the account, and how it says it.

// Asks Windows whether the account logs on with the password; when not, says
// why (never the password) and that WHAT_NOT_DONE, and ends with exit code 5.
// A text that Windows could not even be given is no refusal of Windows':
// it is said as a problem of the apply (an event of its own, with bApply)
// with exit code 4.
BOOL CredentialsTaken(CReport& report, const Settings& settings, LPCSTR pszWhatNotDone, BOOL bApply);

// An account Kestrove may not manage: said, with its event, and nothing done.
int Refused(CReport& report, const Settings& settings, ManagedRefusal nRefusal);

// Makes a new password for target's account, as long as this computer asks,
// and gives it the account, the settings key and the secret (and with
// bApply the logon key), whole or nothing, with its event. FALSE when it
// was not done, said with what went wrong and whether the change was put
// back or is left for the next run.
BOOL ChangedWholeOrNothing(CReport& report, Settings& target, BOOL bCreate, BOOL bApply);

// A change of a managed account's password that was cut off is settled
// before anything else is done; FALSE, said with its event, when it cannot
// be. Afterwards settings and read hold the settings key as it is.
BOOL Settled(CReport& report, Settings& settings, SettingsRead& read);
