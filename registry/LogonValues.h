#pragma once

#include "Settings.h"

// The Windows logon key under HKEY_LOCAL_MACHINE.
extern const char szLogonKey[];
extern const char szValueDontDisplayLastUserName[];
extern const char szValueDomainName[];      // "DefaultDomainName", the domain Windows' logon reads

// Always opened in the 64-bit view: the logon service reads no other, and a
// 32-bit program would otherwise write into Wow6432Node.
const REGSAM LOGON_KEY_ACCESS = KEY_READ | KEY_WRITE | KEY_WOW64_64KEY;

// The logon values in the order they are written.
enum LogonValue
{
    LOGON_USER_NAME,
    LOGON_PASSWORD,         // the secret "DefaultPassword", never a value of the key
    LOGON_DOMAIN,
    LOGON_DOMAIN_NAME,      // written, never removed: Windows keeps its last logon's domain there
    LOGON_AUTO_ADMIN_LOGON,
    LOGON_FORCE_KESTROVE,
    LOGON_DONT_DISPLAY_LAST_USER_NAME,
    LOGON_VALUE_COUNT
};
extern const LPCSTR g_logonValueNames[LOGON_VALUE_COUNT];

struct LogonWrite
{
    LONG lOpenResult;
    // Win32 results; nothing after a user name that could not be written is
    // attempted (those stay ERROR_SUCCESS).
    LONG valueResults[LOGON_VALUE_COUNT];
    // Deleting a plain-text "DefaultPassword" value, which is done only once
    // the secret holds the password; ERROR_FILE_NOT_FOUND when there was none.
    LONG lPlainTextResult;

    // Everything done: the key opened, every value written, the secret
    // stored and no plain-text copy left behind.
    BOOL Succeeded() const;
    // What the run window reports in its box: the user name not written, or
    // the secret not stored (automatic logon then has no password). A key
    // that cannot be opened is passed over there without a word.
    BOOL UserNameOrSecretFailed() const;
};

// Writes the settings' five texts, "DefaultDomainName" and
// "DontDisplayLastUserName" into the logon key; the password goes into the
// system's private data "DefaultPassword", never into the key as plain text.
LogonWrite WriteLogonValues(const Settings& settings);

// The domain Windows' logon uses for the settings: their domain, or this
// computer's name when they have none (what Windows records after a local
// logon). A Win32 result.
LONG LogonDomainName(const Settings& settings, CString& rDomainName);

// Whether Windows takes the settings' user name, domain and password for an
// interactive logon (the token is closed at once). ERROR_SUCCESS, or the
// system's reason: wrong password, expired, disabled, locked out, ...
LONG CheckCredentials(const Settings& settings);

// What remove did, step by step (Win32 results; ERROR_FILE_NOT_FOUND for a
// value that was not there). Steps after a key that could not be opened stay
// ERROR_SUCCESS.
struct LogonRemoval
{
    LONG lLogonOpenResult;
    // The user and domain names stay; LOGON_PASSWORD is the plain-text value.
    LONG logonDeleteResults[LOGON_VALUE_COUNT];
    LONG lSecretResult;
    LONG lSettingsOpenResult;
    LONG settingsDeleteResults[SETTINGS_VALUE_COUNT];
    LONG lParentOpenResult;
    LONG lKeyDeleteResult;
};

// Takes the automatic-logon values out of the logon key (the user and domain names stay),
// clears the secret and deletes the settings key. Shows nothing; TRUE when it
// got as far as deleting the settings key.
BOOL RemoveLogonValues(LogonRemoval* pRemoval = NULL);

enum LogonSecretState
{
    LOGON_SECRET_SET,
    LOGON_SECRET_NOT_SET,
    LOGON_SECRET_UNREADABLE,    // only SYSTEM and administrators may look
};

// Whether the secret "DefaultPassword" holds a password; its contents are
// wiped unseen. With pstrPassword, *pbSame tells whether it holds that one.
LogonSecretState QueryLogonSecret(const CString* pstrPassword = NULL, BOOL* pbSame = NULL);
