#include "LogonPolicies.h"

#include <string.h>

const char szPasswordLessKey[] = "Software\\Microsoft\\Windows NT\\CurrentVersion\\PasswordLess\\Device";
const char szEasPoliciesKey[] = "System\\CurrentControlSet\\Control\\EAS\\Policies";

static const struct
{
    LPCSTR pszKey;
    LPCSTR pszName;     // the account it manages
    LPCSTR pszSwitch;   // whether it is on
    DWORD dwHighestOn;  // the switch's values that are on: 1 to this
} s_lapsSources[LAPS_SOURCE_COUNT] = {
    { "Software\\Microsoft\\Policies\\LAPS", "AdministratorAccountName", "BackupDirectory", 2 },
    { "Software\\Policies\\Microsoft\\Windows\\LAPS", "AdministratorAccountName", "BackupDirectory", 2 },
    { "Software\\Policies\\Microsoft Services\\AdmPwd", "AdminAccountName", "AdmPwdEnabled", 1 },
};

const REGSAM POLICY_KEY_ACCESS = KEY_READ | KEY_WOW64_64KEY;

// The first failure of a read that found the value or nothing.
static LONG Worse(LONG lResult, LONG lRead)
{
    return lResult == ERROR_SUCCESS && lRead != ERROR_FILE_NOT_FOUND ? lRead : lResult;
}

// The names of a key's values, ", " between them: "..." for the rest once
// about a line is full, "@" for the default value, as reg names it.
static LONG ReadValueNames(HKEY hKey, CString& rNames)
{
    char szNames[200] = "";
    for (DWORD i = 0;; i++) {
        char szName[256];
        DWORD cchName = sizeof(szName);
        LONG lResult = RegEnumValueA(hKey, i, szName, &cchName, NULL, NULL, NULL, NULL);
        if (lResult == ERROR_NO_MORE_ITEMS)
            break;
        if (lResult != ERROR_SUCCESS && lResult != ERROR_MORE_DATA)
            return lResult;
        size_t cch = strlen(szNames);
        if (lResult == ERROR_MORE_DATA || cch + cchName + sizeof(", , ...") > sizeof(szNames)) {
            lstrcpyA(szNames + cch, cch == 0 ? "..." : ", ...");
            break;
        }
        lstrcpyA(szNames + cch, cch == 0 ? "" : ", ");
        lstrcatA(szNames, cchName == 0 ? "@" : szName);
    }
    rNames = szNames;
    return ERROR_SUCCESS;
}

void ReadLogonPolicies(LogonPolicies& policies)
{
    CRegKey passwordLessKey;
    policies.passwordLess.pszName = "DevicePasswordLessBuildVersion";
    ReadStateValue(passwordLessKey, passwordLessKey.Open(HKEY_LOCAL_MACHINE, szPasswordLessKey, POLICY_KEY_ACCESS),
                   policies.passwordLess);

    CRegKey easKey;
    policies.strEasValues.Empty();
    policies.lEasResult = easKey.Open(HKEY_LOCAL_MACHINE, szEasPoliciesKey, POLICY_KEY_ACCESS);
    if (policies.lEasResult == ERROR_SUCCESS)
        policies.lEasResult = ReadValueNames(easKey, policies.strEasValues);

    for (int i = 0; i < LAPS_SOURCE_COUNT; i++) {
        LapsPolicy& laps = policies.laps[i];
        CRegKey key;
        laps.pszKey = s_lapsSources[i].pszKey;
        LONG lOpenResult = key.Open(HKEY_LOCAL_MACHINE, laps.pszKey, POLICY_KEY_ACCESS);
        StateValue value;
        value.pszName = s_lapsSources[i].pszName;
        ReadStateValue(key, lOpenResult, value);
        laps.lResult = Worse(lOpenResult, value.lResult);
        laps.strAccountName = value.IsText() ? value.strText : CString();
        value.pszName = s_lapsSources[i].pszSwitch;
        ReadStateValue(key, lOpenResult, value);
        laps.lResult = Worse(laps.lResult, value.lResult);
        laps.bSwitchedOn = value.Exists() && value.dwType == REG_DWORD && value.dwNumber >= 1
            && value.dwNumber <= s_lapsSources[i].dwHighestOn;
    }
}
