#pragma once

#include "Report.h"
#include "../road/RoadStart.h"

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
// bApply the logon key), whole or nothing, with its event: from current's
// read, the account as looked up under its lock. FALSE when it was not
// done, said with what went wrong and whether the change was put back or
// is left for the next run.
BOOL ChangedWholeOrNothing(CReport& report, const WriterRead& current, const ManagedAccount& account,
                           Settings& target, BOOL bApply);

// Starts the road (StartRoad, with the commands' wait) and says what its
// start did: a change cut off that was settled, in a line; why the road
// cannot go on, with its exit code, and then FALSE.
BOOL Started(CReport& report, RoadStart& start, UINT nFlags);
// What settling did, said as Started says it; FALSE when it could not.
BOOL SaySettled(CReport& report, const ChangeResult& settled);
