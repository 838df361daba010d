#pragma once

#include "../registry/Settings.h"

// The account's SID as this computer keeps it (NetUserGetInfo level 23), for
// check's look at LAPS, which may name the account by it: a NetAPI result,
// NERR_UserNotFound when there is no such account. A unit of its own, so
// that only kestrovecfg carries it.
LONG ReadAccountSid(const Settings& settings, BYTE (&sid)[SECURITY_MAX_SID_SIZE]);

// The name of the account of a SID given as text (LookupAccountSidW), in
// the code page: ERROR_SUCCESS, ERROR_NONE_MAPPED when no account has it
// (or the text is no SID), else why not.
LONG AccountNameOfSid(LPCSTR pszSid, CString& rName);
