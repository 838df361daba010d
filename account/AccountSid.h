#pragma once

#include "../registry/Settings.h"

// The SID of this computer's account of that name (LookupAccountNameW), for
// check's look at LAPS, which may name the account by it, and at Windows'
// own kiosk, which names its accounts by theirs: ERROR_SUCCESS,
// ERROR_NONE_MAPPED when this computer has no such account, else why not.
// A unit of its own, so that only kestrovecfg carries it.
LONG ReadAccountSid(LPCSTR pszUserName, BYTE (&sid)[SECURITY_MAX_SID_SIZE]);
