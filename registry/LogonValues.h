#pragma once

#include "Names.h"
#include "Results.h"
#include "Settings.h"

// Always opened in the 64-bit view: the logon service reads no other, and a
// 32-bit program would otherwise write into Wow6432Node.
const REGSAM LOGON_KEY_ACCESS = KEY_READ | KEY_WRITE | KEY_WOW64_64KEY;

// Writes the settings' five texts, "DefaultDomainName" and
// "DontDisplayLastUserName" into the logon key; the password goes into the
// system's private data "DefaultPassword", never into the key as plain text.
LogonWrite WriteLogonValues(const Settings& settings);

// This computer's name in the code page. A Win32 result.
LONG ComputerName(CString& rName);

// The domain Windows' logon uses for the settings: their domain, or this
// computer's name when they have none (what Windows records after a local
// logon). A Win32 result.
LONG LogonDomainName(const Settings& settings, CString& rDomainName);

// A user principal name, user@DNSDomainName, names its domain itself:
// LogonUser must then be given no domain. Windows allows no '@' in the name
// of an account of its own or of a down-level domain. Asked of the name's
// UTF-16, where no byte of another character can be taken for an '@'.
BOOL IsUserPrincipalName(const CString& strUserName);

// The account as Windows' logon is given it, to be named so: a user
// principal name alone, whatever domain is stored beside it; else
// Settings::Account().
CString LogonAccount(const Settings& settings);

// Whether Windows takes the settings' user name and password for an
// interactive logon in the domain its automatic logon uses, LogonDomainName's
// (the token is closed at once). ERROR_SUCCESS, or the system's reason: wrong
// password, expired, disabled, locked out, ... *pbAsked is FALSE when Windows
// was not asked at all: a text with no UTF-16 for it (the result says so).
LONG TryLogon(const Settings& settings, BOOL* pbAsked);

// Takes the automatic-logon values out of the logon key, clears the secret
// and deletes the settings key. Shows nothing; TRUE when it got as far as
// deleting the settings key. bKeepLogon: Kestrove's own part only, the
// settings key and ForceKestrove; the automatic logon stays as it is.
BOOL RemoveLogonValues(LogonRemoval* pRemoval = NULL, BOOL bKeepLogon = FALSE);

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
