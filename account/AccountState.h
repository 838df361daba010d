#pragma once

#include "../registry/Settings.h"

// What Windows keeps about a local account that decides whether it can log
// on: whether it is there, disabled or locked out, and how old its password
// is against the oldest this computer allows.

// A local account: no domain, this computer's name, or "." (which Microsoft
// documents as the local account database), and a name that is no user
// principal name.
BOOL IsLocalAccount(const Settings& settings);
BOOL IsLocalAccount(const CString& strUserName, const CString& strDomain);

struct AccountState
{
    LONG lResult;               // of NetUserGetInfo level 1: NERR_Success, NERR_UserNotFound, ...
    DWORD dwFlags;              // UF_ACCOUNTDISABLE, UF_LOCKOUT, UF_DONT_EXPIRE_PASSWD, ...
    DWORD dwPasswordAge;        // seconds since the password was set
    LONG lModalsResult;         // of NetUserModalsGet level 0, asked only when the password can expire
    DWORD dwMaxPasswordAge;     // seconds; TIMEQ_FOREVER when there is no such age
};

// The account of the settings on this computer; only for a local account.
AccountState ReadAccountState(const Settings& settings);
