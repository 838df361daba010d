#pragma once

#include "../framework/RegKey.h"
#include "../framework/String.h"

// The program's own key under HKEY_LOCAL_MACHINE.
extern const char szSettingsKey[];          // "Software\Halvenmark\Kestrove"
extern const char szSettingsParentKey[];    // "Software\Halvenmark"
extern const char szSettingsLeafName[];     // "Kestrove"

// Value names; the first five are also the logon key's names.
extern const char szValueUserName[];
extern const char szValuePassword[];
extern const char szValueDomain[];
extern const char szValueAutoAdminLogon[];
extern const char szValueForceKestrove[];
extern const char szValueDialogDelay[];

// Texts are read through a 500-byte buffer: at most 499 characters fit.
enum { STRING_READ_CAPACITY = 500 };

// Reads a text value. Whatever the result, rText takes what the buffer holds
// (empty for a missing value). Returns the result of QueryStringValue.
LONG ReadStringValue(CRegKey& key, LPCSTR pszValueName, CString& rText);

// "DialogDelay" as an unsigned number; 0 when missing.
DWORD ReadDelay(HKEY hKey);

// The protected REG_BINARY form, or plain text (REG_SZ) from earlier
// versions; empty in every other case.
CString ReadPassword(CRegKey& key);

// Creates or opens the settings key for writing with a DACL that lets only
// SYSTEM and Administrators in (it holds the password), and puts that DACL
// on a key that already existed. *pbProtected tells whether the DACL is on.
LONG CreateSettingsKey(CRegKey& key, BOOL* pbProtected);

LONG WriteStringValue(HKEY hKey, LPCSTR pszValueName, LPCSTR pszText);
LONG WriteDelay(HKEY hKey, DWORD dwDelay);
// Protected at machine scope; an empty password is a REG_BINARY with no data.
LONG WritePassword(HKEY hKey, const CString& strPassword);
