#pragma once

#include "Problems.h"
#include "Settings.h"

// The Windows logon key under HKEY_LOCAL_MACHINE.
extern const char szLogonKey[];
extern const char szValueDontDisplayLastUserName[];
extern const char szValueDomainName[];      // "DefaultDomainName", the domain Windows' logon reads

// Always opened in the 64-bit view: the logon service reads no other, and a
// 32-bit program would otherwise write into Wow6432Node.
const REGSAM LOGON_KEY_ACCESS = KEY_READ | KEY_WRITE | KEY_WOW64_64KEY;

// What an apply writes, in its order: the logon key's values and, second,
// the logon secret.
enum LogonValue
{
    LOGON_USER_NAME,
    LOGON_SECRET,           // the logon secret "DefaultPassword": LSA private data, not a value of the key
    LOGON_DOMAIN,
    LOGON_DOMAIN_NAME,      // written, never removed: Windows keeps its last logon's domain there
    LOGON_AUTO_ADMIN_LOGON,
    LOGON_FORCE_KESTROVE,
    LOGON_DONT_DISPLAY_LAST_USER_NAME,
    LOGON_VALUE_COUNT
};
extern const LPCSTR g_logonValueNames[LOGON_VALUE_COUNT];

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

// Writes the settings' five texts, "DefaultDomainName" and
// "DontDisplayLastUserName" into the logon key; the password goes into the
// system's private data "DefaultPassword", never into the key as plain text.
LogonWrite WriteLogonValues(const Settings& settings);

// Empty when everything was done: the key opened, every value written, the
// secret stored and no plain-text copy left behind. The key first, then the
// values and the secret in their order, then the plain text.
CProblems DescribeApply(const LogonWrite& write);

// This computer's name in the code page. A Win32 result.
LONG ComputerName(CString& rName);

// The domain Windows' logon uses for the settings: their domain, or this
// computer's name when they have none (what Windows records after a local
// logon). A Win32 result.
LONG LogonDomainName(const Settings& settings, CString& rDomainName);

// Whether Windows takes the settings' user name and password for an
// interactive logon in the domain its automatic logon uses, LogonDomainName's
// (the token is closed at once). ERROR_SUCCESS, or the system's reason: wrong
// password, expired, disabled, locked out, ... *pbAsked is FALSE when Windows
// was not asked at all: a text with no UTF-16 for it (the result says so).
LONG CheckCredentials(const Settings& settings, BOOL* pbAsked);

// The values remove deletes from the logon key, in its order; the user and
// domain names stay (Windows shows the last user, and keeps the domain of
// its last logon there itself).
enum RemovedLogonValue
{
    REMOVED_PLAIN_PASSWORD,     // a plain-text "DefaultPassword" value, of earlier versions or other tools
    REMOVED_DOMAIN,
    REMOVED_AUTO_ADMIN_LOGON,
    REMOVED_FORCE_KESTROVE,
    REMOVED_DONT_DISPLAY_LAST_USER_NAME,
    REMOVED_VALUE_COUNT
};
extern const LPCSTR g_removedLogonValueNames[REMOVED_VALUE_COUNT];

// What remove deletes from the settings key before the key itself: the six
// values and a managed account's own.
enum { REMOVED_SETTINGS_VALUE_COUNT = SETTINGS_VALUE_COUNT + 4 };
extern const LPCSTR g_removedSettingsValueNames[REMOVED_SETTINGS_VALUE_COUNT];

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

// Takes the automatic-logon values out of the logon key, clears the secret
// and deletes the settings key. Shows nothing; TRUE when it got as far as
// deleting the settings key.
BOOL RemoveLogonValues(LogonRemoval* pRemoval = NULL);

// Empty when everything is gone. What was not there counts as removed, and a
// missing settings key is nothing stored, so nothing more to take away.
CProblems DescribeRemoval(const LogonRemoval& removal);

enum LogonSecretState
{
    LOGON_SECRET_SET,
    LOGON_SECRET_NOT_SET,
    LOGON_SECRET_UNREADABLE,    // only SYSTEM and administrators may look
};

// Whether the secret "DefaultPassword" holds a password; its contents are
// wiped unseen. With pstrPassword, *pbSame tells whether it holds that one.
LogonSecretState QueryLogonSecret(const CString* pstrPassword = NULL, BOOL* pbSame = NULL);

// What the secret holds, for a change that must be able to put it back:
// *pbSet FALSE when there is none. A Win32 result; one the code page cannot
// hold is ERROR_NO_UNICODE_TRANSLATION.
LONG ReadLogonSecret(CString& rPassword, BOOL* pbSet);
// The logon secret "DefaultPassword": stored as UTF-16, or cleared when
// pstrPassword is NULL, as an apply and a remove do; alone here. A Win32
// result.
LONG StoreLogonSecret(const CString* pstrPassword);
