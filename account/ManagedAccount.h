#pragma once

#include "../registry/Problems.h"
#include "../registry/Settings.h"
#include "../registry/WriterLock.h"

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

// What a writer goes from: the settings key read under the writer lock it
// holds, after the lock was taken. The rule of this layer: every change of
// a managed account, and every look at it for one, goes from such a read
// and from nothing read before it, so a wait (a rotation's, after the start
// of Windows) comes before ReadUnderLock, never between it and a write.
struct WriterRead
{
    WriterRead() : read(), nTake(0) {}
    CWriterLock lock;
    Settings settings;
    SettingsRead read;
    ULONG nTake;                // which holding of the lock the read was made in
    // The lock is held, and the read was made since it was taken.
    BOOL IsCurrent() const { return lock.IsHeld() && nTake == lock.TakeNumber(); }

private:
    WriterRead(const WriterRead&);
    WriterRead& operator=(const WriterRead&);
};
// Takes the lock for pszRoad, waiting up to dwWaitMs (pfnWhileWaiting
// between tries), then reads the settings key: ERROR_SUCCESS, or why the
// lock could not be had (nothing read then: what an earlier read of current
// found is no longer current, IsCurrent() says).
LONG ReadUnderLock(WriterRead& current, DWORD dwWaitMs, LPCSTR pszRoad, PFN_WHILE_WAITING pfnWhileWaiting = NULL,
                   void* pContext = NULL);
// The settings key read again, under the same lock: after a write of its own.
void ReadAgain(WriterRead& current);

enum ManagedRefusal
{
    MANAGED_ACCEPTED,
    MANAGED_NOT_LOCAL,          // not an account of this computer
    MANAGED_ADMINISTRATOR,      // a member of Administrators (S-1-5-32-544)
    MANAGED_BUILT_IN,           // the built-in Administrator or Guest (RIDs 500, 501)
    MANAGED_RUNNING_ACCOUNT,    // the account that runs the command
};

// What Kestrove may do with the settings' account: asked before every change
// of its password, never taken from an earlier answer: under the lock of
// current, which must be held (else ERROR_NOT_OWNER, and nothing is
// asked).
struct ManagedAccount
{
    LONG lResult;               // of looking it up: NERR_Success, or why not (NERR_UserNotFound: to be created)
    ManagedRefusal nRefusal;    // of an existing account
    BOOL bMadeByKestrove;       // its comment is Kestrove's
    ULONG nTake;                // the holding of the lock it was asked in
};
ManagedAccount LookUpManagedAccount(const WriterRead& current, const Settings& settings);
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
// Deletes the account, only one that Kestrove created (looked up again).
LONG DeleteManagedAccount(const WriterRead& current, const Settings& settings);
// Deletes the account, whatever made it: one that a change made moments ago.
LONG DeleteNewAccount(const Settings& settings);

// Now, as a FILETIME in UTC, for "PasswordLastSet".
ULONGLONG PasswordSetNow();
