#pragma once

#include "ManagedAccount.h"

// A change of a managed account's password is whole or nothing. Before its
// first step the settings key takes one protected value, "PendingChange":
// the settings it goes to (the new password among them), whether the key
// and the logon secret were there before and what the secret held. Then a
// new account is made, the secret takes the password, an existing account's
// is reset, and the settings are written; "PendingChange" goes last. Until
// the settings are written the key keeps what it held; the account decides
// the way: a step that fails is undone at once, and a change cut off (the
// process ended, or an undo failed) is finished or undone by the next
// apply, rotate or start-up run: finished when the account takes the new
// password, undone when Windows refuses it as wrong.

enum ChangeOutcome
{
    CHANGE_NONE,        // nothing was pending
    CHANGE_DONE,        // the account, the settings key and the secret hold the new password
    CHANGE_PUT_BACK,    // undone: the account, the settings key and the secret are as they were before it
    CHANGE_PENDING,     // neither: the settings key keeps the change for the next run to settle
    CHANGE_REFUSED,     // nothing done: the account is not one Kestrove may manage
    CHANGE_DROPPED,     // a note that could not be read was dropped: Windows takes the stored password
};

// Filled in place, never copied: its problems name the account it holds.
struct ChangeResult
{
    ChangeResult() : nOutcome(CHANGE_NONE), nRefusal(MANAGED_ACCEPTED), bAccountGone(FALSE), bWritten(FALSE) {}

    ChangeOutcome nOutcome;
    CProblems problems;         // what failed; empty unless CHANGE_PUT_BACK or CHANGE_PENDING
    ManagedRefusal nRefusal;    // why, for CHANGE_REFUSED
    Settings account;           // the settings the change goes to, without a password
    BOOL bAccountGone;          // put back with no account of that name: nothing of it to keep
    BOOL bWritten;              // something was written: what was read before is old

private:
    ChangeResult(const ChangeResult&);
    ChangeResult& operator=(const ChangeResult&);
};

// Gives the account of target its new password target.strPassword (a new
// account when the lookup found none), and the settings key the settings
// of target, in step with the logon secret; with bApply the logon key
// takes them too (WriteLogonValues), before the change is done. The
// account must have been looked up and accepted in the same holding of
// the lock as current's read (LookUpManagedAccount), and a change still
// pending settled first; else nothing is done.
void ChangeManagedPassword(const WriterRead& current, const ManagedAccount& account, const Settings& target,
                           BOOL bApply, ChangeResult& result);

// Finishes or undoes a change that was cut off, when current shows one
// (settings.bChangePending, or an earlier version's bPasswordPending); the
// account is looked up and refused as for a change, before anything is
// written. It decides only from what it could read: where it cannot
// decide, it changes nothing and says why. A note that cannot be read is
// dropped only where Windows takes the password the settings hold.
void SettleManagedChange(const WriterRead& current, ChangeResult& result);

// Whether the note of the change pending in the settings can be read:
// ERROR_SUCCESS, or why not. Reads, and changes nothing.
LONG ReadPendingChange(const Settings& settings, const SettingsRead& read);
