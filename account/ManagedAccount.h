#pragma once

#include "../registry/Problems.h"
#include "../registry/Settings.h"

// A local kiosk account whose password Kestrove makes itself: no person
// knows it, it never expires, and it is changed in step in the three places
// that hold it (ManagedChange.h): the account, the settings key and the
// logon secret.

// The shortest password Kestrove makes; longer where this computer's
// password policy asks for more.
enum { MANAGED_PASSWORD_LENGTH = 24 };

// The kinds a password is drawn from; it holds at least one of each (the
// complexity rule of Windows).
extern const char szPasswordUpper[];
extern const char szPasswordLower[];
extern const char szPasswordDigits[];
extern const char szPasswordSymbols[];

// nLength characters from the system's preferred random generator, each
// drawn without bias (rejection, never a modulo): ERROR_SUCCESS, or the
// generator's failure. Every buffer that held it is wiped.
LONG MakePassword(CString& rPassword, int nLength = MANAGED_PASSWORD_LENGTH);
// MANAGED_PASSWORD_LENGTH, or this computer's minimum password length when
// that is more (NetUserModalsGet level 0; when it cannot be read, the
// default stands).
int ManagedPasswordLength();

enum ManagedRefusal
{
    MANAGED_ACCEPTED,
    MANAGED_NOT_LOCAL,          // not an account of this computer
    MANAGED_ADMINISTRATOR,      // a member of Administrators (S-1-5-32-544)
    MANAGED_BUILT_IN,           // the built-in Administrator or Guest (RIDs 500, 501)
    MANAGED_RUNNING_ACCOUNT,    // the account that runs the command
};

// What Kestrove may do with the settings' account: asked before every change
// of its password, never taken from an earlier answer.
struct ManagedAccount
{
    LONG lResult;               // of looking it up: NERR_Success, or why not (NERR_UserNotFound: to be created)
    ManagedRefusal nRefusal;    // of an existing account
    BOOL bMadeByKestrove;       // its comment is Kestrove's
};
ManagedAccount LookUpManagedAccount(const Settings& settings);
// Why, in words that take the user name (%s); empty for MANAGED_ACCEPTED.
LPCSTR ManagedRefusalText(ManagedRefusal nRefusal);

// A new account with the password, in the local Users group: a least
// privileged account, as a kiosk's should be. Taken back when it cannot
// join; PROBLEM_ACCOUNT_NOT_DELETED when that fails too.
void CreateManagedAccount(const Settings& settings, const CString& strPassword, CProblems& problems);
// The account in the local Users group (it may be there already).
LONG AddToUsers(const Settings& settings);
// An administrator's reset: the password before is not needed.
LONG ResetManagedPassword(const Settings& settings, const CString& strPassword);
// Deletes the account, only one that Kestrove created.
LONG DeleteManagedAccount(const Settings& settings);
// Deletes the account, whatever made it: one that a change made moments ago.
LONG DeleteNewAccount(const Settings& settings);

// Now, as a FILETIME in UTC, for "PasswordLastSet".
ULONGLONG PasswordSetNow();
