#include "Settings.h"

#include "RegistryApi.h"

#include <sddl.h>
#include <wincrypt.h>
#include <stdlib.h>
#include <string.h>

const char szSettingsKey[] = "Software\\Halvenmark\\Kestrove";
const char szSettingsParentKey[] = "Software\\Halvenmark";
const char szSettingsLeafName[] = "Kestrove";

const char szValueUserName[] = "DefaultUserName";
const char szValuePassword[] = "DefaultPassword";
const char szValueDomain[] = "DefaultDomain";
const char szValueAutoAdminLogon[] = "AutoAdminLogon";
const char szValueForceKestrove[] = "ForceKestrove";
const char szValueDialogDelay[] = "DialogDelay";

RegistryApi g_registryApi = { RegSetValueExA, LsaStorePrivateData };

LONG ReadStringValue(CRegKey& key, LPCSTR pszValueName, CString& rText)
{
    char szBuffer[STRING_READ_CAPACITY];
    memset(szBuffer, 0, sizeof(szBuffer));
    ULONG nChars = sizeof(szBuffer);
    LONG lRes = key.QueryStringValue(pszValueName, szBuffer, &nChars);
    rText = CString(szBuffer, static_cast<int>(strnlen(szBuffer, sizeof(szBuffer))));
    SecureZeroMemory(szBuffer, sizeof(szBuffer));
    return lRes;
}

DWORD ReadDelay(HKEY hKey)
{
    DWORD dwDelay = 0;
    DWORD cbData = sizeof(dwDelay);
    RegQueryValueExA(hKey, szValueDialogDelay, NULL, NULL, reinterpret_cast<LPBYTE>(&dwDelay), &cbData);
    return dwDelay;
}

CString ReadPassword(CRegKey& key)
{
    DWORD dwType = 0;
    DWORD cbData = 0;
    if (RegQueryValueExA(key, szValuePassword, NULL, &dwType, NULL, &cbData) != ERROR_SUCCESS)
        return CString();
    if (dwType == REG_SZ) {
        CString strPassword;
        ReadStringValue(key, szValuePassword, strPassword);
        return strPassword;
    }
    if (dwType != REG_BINARY || cbData == 0)
        return CString();

    CString strPassword;
    BYTE* pbProtected = static_cast<BYTE*>(malloc(cbData));
    if (pbProtected == NULL)
        return strPassword;
    if (RegQueryValueExA(key, szValuePassword, NULL, &dwType, pbProtected, &cbData) == ERROR_SUCCESS
        && dwType == REG_BINARY) {
        DATA_BLOB in = { cbData, pbProtected };
        DATA_BLOB out = { 0, NULL };
        if (CryptUnprotectData(&in, NULL, NULL, NULL, NULL, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
            strPassword = CString(reinterpret_cast<LPCSTR>(out.pbData), static_cast<int>(out.cbData));
            SecureZeroMemory(out.pbData, out.cbData);
            LocalFree(out.pbData);
        }
    }
    free(pbProtected);
    return strPassword;
}

static const char s_szSettingsKeySecurity[] = "D:P(A;CI;KA;;;SY)(A;CI;KA;;;BA)";

LONG CreateSettingsKey(CRegKey& key, BOOL* pbProtected)
{
    *pbProtected = FALSE;
    PSECURITY_DESCRIPTOR pSD = NULL;
    ConvertStringSecurityDescriptorToSecurityDescriptorA(s_szSettingsKeySecurity, SDDL_REVISION_1, &pSD, NULL);
    SECURITY_ATTRIBUTES sa = { sizeof(sa), pSD, FALSE };
    HKEY hKey = NULL;
    LONG lRes = RegCreateKeyExA(HKEY_LOCAL_MACHINE, szSettingsKey, 0, NULL, REG_OPTION_NON_VOLATILE,
                                KEY_READ | KEY_WRITE | WRITE_DAC, pSD != NULL ? &sa : NULL, &hKey, NULL);
    if (lRes == ERROR_SUCCESS) {
        key.Attach(hKey);
        // A key that already existed keeps its old DACL unless it is set here.
        *pbProtected = pSD != NULL
            && RegSetKeySecurity(hKey, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                 pSD) == ERROR_SUCCESS;
    }
    LocalFree(pSD);
    return lRes;
}

LONG WriteStringValue(HKEY hKey, LPCSTR pszValueName, LPCSTR pszText)
{
    return g_registryApi.pfnRegSetValueExA(hKey, pszValueName, 0, REG_SZ,
                                           reinterpret_cast<const BYTE*>(pszText),
                                           lstrlenA(pszText) + 1);
}

LONG WriteDelay(HKEY hKey, DWORD dwDelay)
{
    return g_registryApi.pfnRegSetValueExA(hKey, szValueDialogDelay, 0, REG_DWORD,
                                           reinterpret_cast<const BYTE*>(&dwDelay), sizeof(dwDelay));
}

LONG WritePassword(HKEY hKey, const CString& strPassword)
{
    if (strPassword.IsEmpty())
        return g_registryApi.pfnRegSetValueExA(hKey, szValuePassword, 0, REG_BINARY, NULL, 0);

    DATA_BLOB in = { static_cast<DWORD>(strPassword.GetLength()),
                     reinterpret_cast<BYTE*>(const_cast<LPSTR>(static_cast<LPCSTR>(strPassword))) };
    DATA_BLOB out = { 0, NULL };
    if (!CryptProtectData(&in, NULL, NULL, NULL, NULL,
                          CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        DWORD dwError = GetLastError();
        return dwError != ERROR_SUCCESS ? static_cast<LONG>(dwError) : ERROR_ENCRYPTION_FAILED;
    }
    LONG lRes = g_registryApi.pfnRegSetValueExA(hKey, szValuePassword, 0, REG_BINARY, out.pbData, out.cbData);
    LocalFree(out.pbData);
    return lRes;
}
