#pragma once

#include <windows.h>

#include "../framework/base/Invariant.h"

// What went wrong in a read of the settings, a store, an apply or a removal,
// in the order it is told: the run window, the events and kestrovecfg each
// say it in their own words from this list alone, never from the results
// themselves.

enum ProblemKind : unsigned char
{
    PROBLEM_KEY_MISSING,            // the settings key is not there: not set up
    PROBLEM_KEY_NOT_OPENED,
    PROBLEM_KEY_NOT_CREATED,
    PROBLEM_KEY_NOT_RESTRICTED,     // its DACL could not be set, so nothing was written
    PROBLEM_KEY_NOT_DELETED,
    PROBLEM_VALUE_UNREADABLE,
    PROBLEM_VALUE_NOT_WRITTEN,
    PROBLEM_VALUE_NOT_DELETED,
    PROBLEM_PLAIN_TEXT_NOT_DELETED, // an apply's plain-text password, left behind once the secret holds it
    PROBLEM_SECRET_NOT_STORED,
    PROBLEM_SECRET_NOT_CLEARED,
    PROBLEM_ACCOUNT_NOT_CONVERTED,  // a stored text without a UTF-16 form: Windows could not be asked
    // A managed account's password changed in step with the settings and the secret.
    PROBLEM_PASSWORD_NOT_MADE,      // the system's random generator failed
    PROBLEM_SECRET_NOT_READ,        // what it held, to put back should the change fail
    PROBLEM_ACCOUNT_NOT_FOUND,      // the account could not be looked up
    PROBLEM_ACCOUNT_NOT_CREATED,
    PROBLEM_ACCOUNT_NOT_ADDED,      // to the local Users group
    PROBLEM_ACCOUNT_NOT_CHANGED,    // its password not set
    PROBLEM_ACCOUNT_NOT_DELETED,
    PROBLEM_SECRET_NOT_RESTORED,    // after a failed change: the change stays pending
    PROBLEM_CHANGE_NOT_SETTLED,     // Windows refuses the new password for another reason than a wrong one
    PROBLEM_CHANGE_UNREADABLE,      // the change under way cannot be unprotected (another machine's) or is damaged
    PROBLEM_CHANGE_NOT_UNDONE,      // Windows refuses its new password, and the password before cannot be read
    PROBLEM_LOCK_NOT_TAKEN,         // another writer holds the writer lock, or this one may not take it
    PROBLEM_ENTRY_CUT_OFF,          // a person's entry cut off while it was stored ("PendingEntry")
    PROBLEM_TASK_NOT_DELETED,       // one of Kestrove's tasks of Task Scheduler
};

struct Problem
{
    ProblemKind nKind;
    LPCSTR pszKey;      // the key's path under HKEY_LOCAL_MACHINE; NULL for the logon secret
    LPCSTR pszName;     // the value or the secret; NULL when it is about the key itself
    LONG lError;        // Win32

    // The value's name when there is one, else the key's path.
    LPCSTR Subject() const { return pszName != NULL ? pszName : pszKey; }
    BOOL Is(ProblemKind nOtherKind, LPCSTR pszOtherKey, LPCSTR pszOtherName = NULL) const;
    // The settings must be stored (again) before anything can be applied: no
    // settings key, no user name in it, a password this machine cannot read,
    // or a person's entry that was cut off.
    BOOL NeedsSetUp() const;
    // A change cut off that no run can settle from what it could read: only a
    // new one (set /managed), or a person's settings, can end it.
    BOOL NeedsFreshStart() const { return nKind == PROBLEM_CHANGE_UNREADABLE || nKind == PROBLEM_CHANGE_NOT_UNDONE; }
    // Automatic logon is left without its account or its password: the user
    // name was not written, or the secret was not stored.
    BOOL LeavesNoLogon() const;
};

class CProblems
{
public:
    CProblems() : m_nCount(0) {}

    int GetCount() const { return m_nCount; }
    BOOL IsEmpty() const { return m_nCount == 0; }
    // Only one that was added: asking for another ends the program.
    const Problem& First() const { return (*this)[0]; }
    const Problem& operator[](int i) const
    {
        AfxCrashIf(static_cast<unsigned>(i) >= static_cast<unsigned>(m_nCount));
        return m_problems[i];
    }
    BOOL AnyLeavesNoLogon() const;

    void Clear() { m_nCount = 0; }
    // Adds one when lError is not ERROR_SUCCESS.
    void AddFailed(ProblemKind nKind, LPCSTR pszKey, LPCSTR pszName, LONG lError);
    // Also not for ERROR_FILE_NOT_FOUND: what had to go was not there.
    void AddUnlessGone(ProblemKind nKind, LPCSTR pszKey, LPCSTR pszName, LONG lError);

private:
    // More than any road meets: every value of both keys, the keys, the secret.
    enum { MAX_PROBLEMS = 32 };
    Problem m_problems[MAX_PROBLEMS];
    int m_nCount;
};
