#include "LogonPolicies.h"

#include "RegistryApi.h"
#include "../framework/base/WholeNumber.h"

#include <lm.h>
#include <stdio.h>
#include <string.h>

const char szPasswordLessKey[] = "Software\\Microsoft\\Windows NT\\CurrentVersion\\PasswordLess\\Device";
const char szEasPoliciesKey[] = "System\\CurrentControlSet\\Control\\EAS\\Policies";

const char szAssignedAccessKey[] = "Software\\Microsoft\\Windows\\AssignedAccessConfiguration";
const char szJoinInfoKey[] = "System\\CurrentControlSet\\Control\\CloudDomainJoin\\JoinInfo";

static const LPCSTR s_lapsRoots[LAPS_ROOT_COUNT] = {
    "Software\\Microsoft\\Policies\\LAPS",
    "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\LAPS",
    "Software\\Microsoft\\Windows\\CurrentVersion\\LAPS\\Config",
    "Software\\Policies\\Microsoft Services\\AdmPwd",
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
        BOOL bFull = lResult == ERROR_MORE_DATA || cch + cchName + sizeof(", , ...") > sizeof(szNames);
        _snprintf(szNames + cch, sizeof(szNames) - cch, "%s%s", cch == 0 ? "" : ", ",
                  bFull ? "..." : cchName == 0 ? "@" : szName);
        if (bFull)
            break;
    }
    rNames = szNames;
    return ERROR_SUCCESS;
}

// Opens a key and counts its subkeys and its values.
static LONG ReadContents(CRegKey& key, LPCSTR pszKey, DWORD* pcSubKeys, DWORD* pcValues)
{
    *pcSubKeys = 0;
    *pcValues = 0;
    LONG lResult = key.Open(HKEY_LOCAL_MACHINE, pszKey, POLICY_KEY_ACCESS);
    if (lResult != ERROR_SUCCESS)
        return lResult;
    return RegQueryInfoKeyA(key, NULL, NULL, NULL, pcSubKeys, NULL, NULL, pcValues, NULL, NULL, NULL, NULL);
}

// A setting of the LAPS policy's root: its REG_DWORD, or dwDefault when it
// is missing or not one; with pText, its text into it, unless it is missing,
// empty or not text. A read that fails is the root's.
static DWORD ReadLapsSetting(HKEY hKey, LPCSTR pszName, LapsPolicy& laps, DWORD dwDefault = 0, CString* pText = NULL)
{
    StateValue value;
    value.pszName = pszName;
    ReadStateValue(hKey, ERROR_SUCCESS, value);
    laps.lResult = Worse(laps.lResult, value.lResult);
    if (pText != NULL && value.IsText() && !value.strText.IsEmpty())
        *pText = value.strText;
    return value.Exists() && value.dwType == REG_DWORD ? value.dwNumber : dwDefault;
}

static void ReadLapsPolicy(LapsPolicy& laps, DWORD dwBuild)
{
    laps.bSwitchedOn = laps.bAutomatic = laps.bAutomaticBuiltIn = laps.bRandomized = FALSE;
    laps.pszAccountSetting = "";
    laps.strAccountName.Empty();
    laps.strNameOrPrefix.Empty();
    for (int i = 0; i < LAPS_ROOT_COUNT; i++) {
        CRegKey key;
        DWORD cSubKeys = 0;
        DWORD cValues = 0;
        laps.pszKey = s_lapsRoots[i];
        laps.lResult = ReadContents(key, laps.pszKey, &cSubKeys, &cValues);
        if (laps.lResult == ERROR_FILE_NOT_FOUND || (laps.lResult == ERROR_SUCCESS && cValues == 0))
            continue;
        if (laps.lResult != ERROR_SUCCESS)
            return;
        BOOL bLegacy = i == LAPS_LEGACY;
        laps.pszAccountSetting = bLegacy ? "AdminAccountName" : "AdministratorAccountName";
        ReadLapsSetting(key, laps.pszAccountSetting, laps, 0, &laps.strAccountName);
        DWORD dwOn = ReadLapsSetting(key, bLegacy ? "AdmPwdEnabled" : "BackupDirectory", laps);
        laps.bSwitchedOn = dwOn >= 1 && dwOn <= (bLegacy ? 1u : 2u);
        if (bLegacy)
            return;
        laps.bAutomatic =
            ReadLapsSetting(key, "AutomaticAccountManagementEnabled", laps) == 1 && dwBuild >= LAPS_AUTOMATIC_BUILD;
        laps.bAutomaticBuiltIn = ReadLapsSetting(key, "AutomaticAccountManagementTarget", laps, 1) == 0;
        laps.strNameOrPrefix = "WLapsAdmin";
        ReadLapsSetting(key, "AutomaticAccountManagementNameOrPrefix", laps, 0, &laps.strNameOrPrefix);
        laps.bRandomized = ReadLapsSetting(key, "AutomaticAccountManagementRandomizeName", laps) == 1;
        if (laps.bAutomatic)
            laps.pszAccountSetting =
                laps.bAutomaticBuiltIn ? "AutomaticAccountManagementTarget" : "AutomaticAccountManagementNameOrPrefix";
        return;
    }
    laps.pszKey = NULL;
    laps.lResult = ERROR_FILE_NOT_FOUND;
}

// CurrentBuildNumber, a text of digits; 0 when it cannot be read.
static DWORD ReadBuild()
{
    CRegKey key;
    char szBuild[16] = "";
    ULONG cbBuild = sizeof(szBuild) - 1;
    int nBuild = 0;
    if (key.Open(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows NT\\CurrentVersion", POLICY_KEY_ACCESS) == ERROR_SUCCESS)
        key.QueryStringValue("CurrentBuildNumber", szBuild, &cbBuild);
    return ParseWholeNumber(szBuild, &nBuild) == WHOLE_NUMBER && nBuild > 0 ? static_cast<DWORD>(nBuild) : 0;
}

void ReadLogonPolicies(LogonPolicies& policies)
{
    policies.dwBuild = ReadBuild();
    CRegKey passwordLessKey;
    policies.passwordLess.pszName = "DevicePasswordLessBuildVersion";
    ReadStateValue(passwordLessKey, passwordLessKey.Open(HKEY_LOCAL_MACHINE, szPasswordLessKey, POLICY_KEY_ACCESS),
                   policies.passwordLess);

    CRegKey easKey;
    policies.strEasValues.Empty();
    policies.lEasResult = easKey.Open(HKEY_LOCAL_MACHINE, szEasPoliciesKey, POLICY_KEY_ACCESS);
    if (policies.lEasResult == ERROR_SUCCESS)
        policies.lEasResult = ReadValueNames(easKey, policies.strEasValues);

    ReadLapsPolicy(policies.laps, policies.dwBuild);

    CRegKey assignedAccessKey;
    DWORD cSubKeys = 0;
    DWORD cValues = 0;
    policies.lAssignedAccessResult = ReadContents(assignedAccessKey, szAssignedAccessKey, &cSubKeys, &cValues);
    policies.bAssignedAccess = policies.lAssignedAccessResult == ERROR_SUCCESS && cSubKeys + cValues > 0;

    CRegKey joinKey;
    policies.lJoinResult = ReadContents(joinKey, szJoinInfoKey, &cSubKeys, &cValues);
    policies.bEntraJoined = policies.lJoinResult == ERROR_SUCCESS && cSubKeys > 0;

    LPWSTR pwszJoined = NULL;
    DWORD dwJoin = 0;
    policies.lDomainJoinResult = static_cast<LONG>(g_registryApi.pfnNetGetJoinInformation(NULL, &pwszJoined, &dwJoin));
    policies.bDomainJoined = policies.lDomainJoinResult == NERR_Success && dwJoin == NetSetupDomainName;
    if (pwszJoined != NULL)
        g_registryApi.pfnNetApiBufferFree(pwszJoined);
}
