#pragma once

#include "../registry/Problems.h"
#include "../registry/Settings.h"

// A local kiosk account whose password Kestrove makes itself: no person
// knows it, it never expires, and it is changed in step in the three places
// that hold it: the account, the settings key and the logon secret.

// The comment on an account that Kestrove created, by which it knows it.
extern const char szManagedComment[];

enum { MANAGED_PASSWORD_LENGTH = 24 };

// The kinds a password is drawn from; it holds at least one of each (the
// complexity rule of Windows).
extern const char szPasswordUpper[];
extern const char szPasswordLower[];
extern const char szPasswordDigits[];
extern const char szPasswordSymbols[];

// 24 characters from the system's preferred random generator, each drawn
// without bias (rejection, never a modulo): ERROR_SUCCESS, or the
// generator's failure. Every buffer that held it is wiped.
LONG MakePassword(CString& rPassword);

enum ManagedRefusal
{
    MANAGED_ACCEPTED,
    MANAGED_ADMINISTRATOR,      // a member of Administrators (S-1-5-32-544)
    MANAGED_BUILT_IN,           // the built-in Administrator or Guest (RIDs 500, 501)
    MANAGED_RUNNING_ACCOUNT,    // the account that runs the command
};

// What set /managed may do with the settings' account.
struct ManagedAccount
{
    LONG lResult;               // of looking it up: NERR_Success, or why not (NERR_UserNotFound: to be created)
    ManagedRefusal nRefusal;    // of an existing account
    BOOL bMadeByKestrove;       // its comment is Kestrove's
};
ManagedAccount LookUpManagedAccount(const Settings& settings);

// Gives the account strNew (created when bCreate, with the Users group),
// the logon secret and the settings key, in an order that leaves the machine
// able to log on, or able to be settled, at every step: the settings key
// first holds the new password beside the one before it ("PendingPassword");
// then a new account is made, the secret takes the password, or an existing
// account's is reset; then the settings key takes it alone. A step that
// fails puts back what was done; one that cannot be put back leaves both in
// the settings key for SettlePendingPassword. The settings key must hold the
// settings, with the password the machine logs on with now. Empty when all
// three hold the new password.
CProblems ChangeManagedPassword(const Settings& settings, BOOL bCreate, const CString& strNew);

// A change that was cut off (the process ended, a step failed and could not
// be put back): finished when the account takes the pending password,
// undone when it takes the one before or does not exist (a creation cut
// off). Rereads the settings. Empty when nothing was pending or it settled.
CProblems SettlePendingPassword(Settings& settings);

// Deletes the account, only one that Kestrove created.
LONG DeleteManagedAccount(const Settings& settings);

// Now, as a FILETIME in UTC, for "PasswordLastSet".
ULONGLONG PasswordSetNow();
