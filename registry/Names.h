#pragma once

#include <windows.h>

// The names of both keys and of their values, and the orders in which they
// are written and deleted: what every other part of the registry core, and
// every text that names them, refers to.

// The program's own key under HKEY_LOCAL_MACHINE. The path is a literal too,
// for the texts that name it.
#define SETTINGS_KEY_PATH "Software\\Halvenmark\\Kestrove"
extern const char szSettingsKey[];          // SETTINGS_KEY_PATH
extern const char szSettingsParentKey[];    // "Software\Halvenmark"
extern const char szSettingsLeafName[];     // "Kestrove"

// Value names; the first five are also the logon key's names.
extern const char szValueUserName[];
extern const char szValuePassword[];
extern const char szValueDomain[];
extern const char szValueAutoAdminLogon[];
extern const char szValueForceKestrove[];
extern const char szValueDialogDelay[];
// A managed account's own values (kestrovecfg set /managed), beside the six.
extern const char szValueManaged[];             // "ManagedAccount", REG_DWORD 1
extern const char szValuePasswordSet[];         // "PasswordLastSet", REG_QWORD: when, as a FILETIME in UTC
extern const char szValuePendingChange[];       // "PendingChange", protected: a change under way, only while it is
// A person's entry under way (the setup window's OK, kestrovecfg set):
// written before its first value, deleted after its last.
extern const char szValuePendingEntry[];        // "PendingEntry", REG_DWORD 1
// Of earlier versions: a new password beside the one before it, while a
// change of the settings' own account was under way.
extern const char szValuePendingPassword[];     // "PendingPassword", protected

// The Windows logon key under HKEY_LOCAL_MACHINE.
extern const char szLogonKey[];
extern const char szValueDontDisplayLastUserName[];
extern const char szValueDomainName[];      // "DefaultDomainName", the domain Windows' logon reads

// The settings key's six values in the order they are written.
enum SettingsValue
{
    SETTINGS_USER_NAME,
    SETTINGS_PASSWORD,
    SETTINGS_DOMAIN,
    SETTINGS_AUTO_ADMIN_LOGON,
    SETTINGS_FORCE_KESTROVE,
    SETTINGS_DIALOG_DELAY,
    SETTINGS_VALUE_COUNT
};
extern const LPCSTR g_settingsValueNames[SETTINGS_VALUE_COUNT];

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
// values, a managed account's own and a person's entry under way.
enum { REMOVED_SETTINGS_VALUE_COUNT = SETTINGS_VALUE_COUNT + 5 };
extern const LPCSTR g_removedSettingsValueNames[REMOVED_SETTINGS_VALUE_COUNT];
