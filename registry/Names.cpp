#include "Names.h"

const char szSettingsKey[] = SETTINGS_KEY_PATH;
const char szSettingsParentKey[] = "Software\\Halvenmark";
const char szSettingsLeafName[] = "Kestrove";

const char szValueUserName[] = "DefaultUserName";
const char szValuePassword[] = "DefaultPassword";
const char szValueDomain[] = "DefaultDomain";
const char szValueAutoAdminLogon[] = "AutoAdminLogon";
const char szValueForceKestrove[] = "ForceKestrove";
const char szValueDialogDelay[] = "DialogDelay";
const char szValueManaged[] = "ManagedAccount";
const char szValuePasswordSet[] = "PasswordLastSet";
const char szValuePendingChange[] = "PendingChange";
const char szValuePendingPassword[] = "PendingPassword";
const char szValuePendingEntry[] = "PendingEntry";

const char szLogonKey[] = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
const char szValueDontDisplayLastUserName[] = "DontDisplayLastUserName";
const char szValueDomainName[] = "DefaultDomainName";

const LPCSTR g_settingsValueNames[SETTINGS_VALUE_COUNT] = {
    szValueUserName, szValuePassword, szValueDomain, szValueAutoAdminLogon, szValueForceKestrove, szValueDialogDelay,
};

const LPCSTR g_logonValueNames[LOGON_VALUE_COUNT] = {
    szValueUserName, szValuePassword, szValueDomain, szValueDomainName, szValueAutoAdminLogon, szValueForceKestrove,
    szValueDontDisplayLastUserName,
};

const LPCSTR g_removedLogonValueNames[REMOVED_VALUE_COUNT] = {
    szValuePassword, szValueDomain, szValueAutoAdminLogon, szValueForceKestrove, szValueDontDisplayLastUserName,
};

const LPCSTR g_removedSettingsValueNames[REMOVED_SETTINGS_VALUE_COUNT] = {
    szValueUserName, szValuePassword, szValueDomain, szValueAutoAdminLogon, szValueForceKestrove, szValueDialogDelay,
    szValueManaged, szValuePasswordSet, szValuePendingChange, szValuePendingPassword, szValuePendingEntry,
};
