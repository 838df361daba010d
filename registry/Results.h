#pragma once

#include "Names.h"
#include "Problems.h"

// What a read of the settings, a store, an apply and a removal did, as the
// registry's calls returned it, and the describers that say what of it went
// wrong: the only ones that read these fields.

// How the password is kept in the settings key.
enum PasswordForm
{
    PASSWORD_MISSING,       // no value
    PASSWORD_EMPTY,         // REG_BINARY with no data
    PASSWORD_PROTECTED,     // REG_BINARY that unprotects
    PASSWORD_PLAIN_TEXT,    // REG_SZ read whole, as earlier versions stored it
    PASSWORD_UNREADABLE,    // data that does not unprotect (another machine's), another type, or a
                            // REG_SZ that does not read whole: never the empty password
};

struct SettingsRead
{
    LONG lOpenResult;
    BOOL bKeyEmpty;         // no value and no subkey: what a change cut off right after making the key leaves
    LONG lUserNameResult;   // the reads whose results count; the others give what they give
    PasswordForm nPasswordForm;
    LONG lPasswordResult;   // why it is PASSWORD_UNREADABLE, as the system says it
    DWORD dwPasswordType;   // with lPasswordResult, which of those forms it is
};

// Empty when the settings can be used: else the key missing (not set up) or
// not opened, or no user name in it; with bPasswordNeeded (an apply), also
// a password that cannot be read on this machine, which must be stored again.
CProblems DescribeRead(const SettingsRead& read, BOOL bPasswordNeeded);

struct SettingsWrite
{
    LONG lCreateResult;
    LONG lSecurityResult;   // no value is written into a key others could read
    LONG lMarkResult;       // a person's entry marked under way: nothing is written without it
    LONG valueResults[SETTINGS_VALUE_COUNT];
};

// Empty when all six are stored: else the key that could not be created or
// restricted (nothing written then), or each value that failed.
CProblems DescribeStore(const SettingsWrite& write);

// What an apply did; DescribeApply says what of it went wrong.
struct LogonWrite
{
    LONG lOpenResult;
    // Win32 results; nothing after a user name that could not be written is
    // attempted (those stay ERROR_SUCCESS). A password the secret cannot take
    // (too long, no UTF-16 for it) is refused before anything is written:
    // then only valueResults[LOGON_SECRET] is set.
    LONG valueResults[LOGON_VALUE_COUNT];
    // Deleting a plain-text "DefaultPassword" value, which is done only once
    // the secret holds the password; ERROR_FILE_NOT_FOUND when there was none.
    LONG lPlainTextResult;
};

// Empty when everything was done: the key opened, every value written, the
// secret stored and no plain-text copy left behind. The key first, then the
// values and the secret in their order, then the plain text.
CProblems DescribeApply(const LogonWrite& write);

// What remove did, step by step (Win32 results; ERROR_FILE_NOT_FOUND for a
// value that was not there). Steps after a key that could not be opened stay
// ERROR_SUCCESS.
struct LogonRemoval
{
    LONG lLogonOpenResult;
    LONG logonDeleteResults[REMOVED_VALUE_COUNT];
    LONG lSecretResult;
    LONG lSettingsOpenResult;
    LONG settingsDeleteResults[REMOVED_SETTINGS_VALUE_COUNT];
    LONG lParentOpenResult;
    LONG lKeyDeleteResult;
};

// Empty when everything is gone. What was not there counts as removed, and a
// missing settings key is nothing stored, so nothing more to take away.
CProblems DescribeRemoval(const LogonRemoval& removal);

