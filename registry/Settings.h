#pragma once

#include "../framework/base/RegKey.h"
#include "../framework/base/String.h"
#include "Names.h"
#include "Results.h"

// Texts are read through a 500-byte buffer: at most 499 characters fit.
enum { STRING_READ_CAPACITY = 500 };

// What the settings key holds, as read or to be written.
struct Settings
{
    Settings()
        : dwDelay(0), bManaged(FALSE), nPasswordSet(0), bChangePending(FALSE), bPasswordPending(FALSE),
          bEntryPending(FALSE) {}

    // Automatic logon switched on: "AutoAdminLogon" is "1". Setting it
    // writes the same text into both switches, as setup stores them.
    BOOL IsEnabled() const;
    void SetEnabled(BOOL bEnable);
    // The account as Windows names it: DOMAIN\user, or the user name alone
    // when there is no domain.
    CString Account() const;

    CString strUserName;
    CString strPassword;
    CString strDomain;
    CString strAutoAdminLogon;
    CString strForceKestrove;
    DWORD dwDelay;      // milliseconds per status step of the run window

    // Kestrove makes and changes the account's password itself.
    BOOL bManaged;
    ULONGLONG nPasswordSet;         // when it last did, a FILETIME in UTC; 0 when not known
    // A change of the managed account's password that was cut off, to be
    // finished or undone before anything is applied.
    BOOL bChangePending;
    // One of an earlier version: the account, the secret and DefaultPassword
    // may hold either this or the password before it.
    BOOL bPasswordPending;
    CString strPendingPassword;     // empty when it cannot be read
    // A person's entry that was cut off while it was stored: it may hold
    // some values of the new entry and some of the one before. Never
    // applied; the next person's store replaces it.
    BOOL bEntryPending;
};

// Opens the settings key with samDesired and reads all six values by the
// reading rules, and a managed account's own. A missing or unreadable value
// gives the empty text, or 0.
SettingsRead ReadSettingsKey(REGSAM samDesired, Settings& settings);

// Creates or opens the settings key, gives it a DACL that lets only SYSTEM and
// Administrators in (it holds the password), and writes the six values,
// attempting every one. A person's entry (bPersonsEntry) is marked under way
// first ("PendingEntry"), and nothing is written when the mark is not;
// the person's store deletes the mark after its last write.
SettingsWrite WriteSettingsKey(const Settings& settings, BOOL bPersonsEntry = FALSE);

// Entries that setup and kestrovecfg refuse, checked in this order.
enum SettingsProblem
{
    SETTINGS_ACCEPTED,
    SETTINGS_NO_USER_NAME,
    SETTINGS_USER_NAME_TOO_LONG,    // run mode could never read it back
    SETTINGS_DOMAIN_TOO_LONG,
    SETTINGS_NEGATIVE_DELAY,        // stored unsigned, it would be a delay of weeks
    SETTINGS_PASSWORD_TOO_LONG,     // no apply could give it to the logon secret
};
// A delay given as text, as a script gives it: a whole number and nothing
// else (no blank, nothing after the digits) that an int holds. Its sign is
// ValidateEntry's to judge. The setup window reads its box as the system
// does instead, but through the same number reader for its first check.
BOOL ParseDelay(LPCSTR pszText, int* pnDelay);
SettingsProblem ValidateEntry(const CString& strUserName, const CString& strDomain, int nDelay);

// The longest password the logon secret holds: an LSA string counts its
// bytes in a USHORT.
enum { MAX_PASSWORD_CHARS = 0x7FFF };
// Whether the logon secret can hold the password: UTF-16 for it, at most
// MAX_PASSWORD_CHARS of it. ERROR_SUCCESS, or why not. Every apply keeps to
// it, and so every store refuses what it would refuse.
class CWideText;
LONG SecretRefusal(const CWideText& password);
// SETTINGS_ACCEPTED, or SETTINGS_PASSWORD_TOO_LONG by that rule.
SettingsProblem ValidatePassword(const CString& strPassword);

// The single reads and writes.

// Reads a text value. Whatever the result, rText takes what the buffer holds
// (empty for a missing value). Returns the result of QueryStringValue.
LONG ReadStringValue(CRegKey& key, LPCSTR pszValueName, CString& rText);

// "DialogDelay" as an unsigned number; 0 when missing or not a REG_DWORD.
DWORD ReadDelay(HKEY hKey);

// The protected REG_BINARY form, or plain text (REG_SZ) from earlier
// versions; empty when missing, and when unreadable, which *pnForm tells and
// *plResult says why (ERROR_MORE_DATA: plain text too long to be read
// whole); *pdwType is the value's type.
CString ReadPassword(CRegKey& key, PasswordForm* pnForm = NULL, LONG* plResult = NULL,
                     LPCSTR pszValueName = szValuePassword, DWORD* pdwType = NULL);

// Protected data of any bytes, zeros too, read whole; ERROR_FILE_NOT_FOUND
// when there is none, ERROR_INVALID_DATA when it is not REG_BINARY.
LONG ReadProtectedData(HKEY hKey, LPCSTR pszValueName, CString& rData);

// Creates or opens the settings key and restricts it as WriteSettingsKey
// does, writing no value; *pbCreated tells whether it was not there. Its
// result is WriteSettingsKey's, without the values'.
SettingsWrite CreateSettingsKey(BOOL* pbCreated);
// Deletes the settings key itself (not when it has a subkey).
LONG DeleteSettingsKey();

// A managed account's values, each written alone into the settings key.
// Protected as the password is; "ManagedAccount" 1 with "PasswordLastSet"
// (a FILETIME, UTC); a value deleted (one not there counts as deleted).
LONG StoreProtectedValue(LPCSTR pszValueName, const CString& strPassword);
LONG StoreManagedMark(ULONGLONG nPasswordSet);
LONG DeleteSettingsValue(LPCSTR pszValueName);
// A password given by a person takes the account out of management: the
// managed account's values go. ERROR_SUCCESS when none is left.
LONG EndManagement();

LONG WriteStringValue(HKEY hKey, LPCSTR pszValueName, LPCSTR pszText);
LONG WriteDelay(HKEY hKey, DWORD dwDelay);
// Protected at machine scope; an empty password is a REG_BINARY with no data.
LONG WritePassword(HKEY hKey, const CString& strPassword, LPCSTR pszValueName = szValuePassword);
