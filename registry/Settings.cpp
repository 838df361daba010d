#include "Settings.h"

#include "RegistryApi.h"
#include "../framework/base/Holders.h"
#include "../framework/base/Unicode.h"
#include "../framework/base/WholeNumber.h"

#include <sddl.h>
#include <string.h>

BOOL Settings::IsEnabled() const
{
    return strAutoAdminLogon == "1";
}

void Settings::SetEnabled(BOOL bEnable)
{
    strAutoAdminLogon = bEnable ? "1" : "0";
    strForceKestrove = strAutoAdminLogon;
}

CString Settings::Account() const
{
    if (strDomain.IsEmpty())
        return strUserName;
    CString strAccount;
    int cchDomain = strDomain.GetLength();
    int cchUser = strUserName.GetLength();
    LPSTR psz = strAccount.GetBuffer(cchDomain + 1 + cchUser);
    memcpy(psz, strDomain, cchDomain);
    psz[cchDomain] = '\\';
    memcpy(psz + cchDomain + 1, strUserName, cchUser);
    strAccount.ReleaseBuffer(cchDomain + 1 + cchUser);
    return strAccount;
}

LONG ReadStringValue(CRegKey& key, LPCSTR pszValueName, CString& rText)
{
    char szBuffer[STRING_READ_CAPACITY];
    memset(szBuffer, 0, sizeof(szBuffer));
    ULONG cbData = sizeof(szBuffer);
    LONG lRes = key.QueryStringValue(pszValueName, szBuffer, &cbData);
    // Data of another type may fill the buffer without a zero: still a text
    // of at most 499 characters.
    rText = CString(szBuffer, static_cast<int>(strnlen(szBuffer, sizeof(szBuffer) - 1)));
    SecureZeroMemory(szBuffer, sizeof(szBuffer));
    return lRes;
}

DWORD ReadDelay(HKEY hKey)
{
    DWORD dwDelay = 0;
    DWORD dwType = REG_NONE;
    DWORD cbData = sizeof(dwDelay);
    // Text or binary data read as a number gives delays of hours ("100" as
    // REG_SZ is 3,158,065 ms), and a failed read leaves the buffer undefined.
    if (RegQueryValueExA(hKey, szValueDialogDelay, NULL, &dwType, reinterpret_cast<LPBYTE>(&dwDelay), &cbData)
            != ERROR_SUCCESS
        || dwType != REG_DWORD)
        return 0;
    return dwDelay;
}

LONG ReadProtectedData(HKEY hKey, LPCSTR pszValueName, CString& rData)
{
    rData.Empty();
    DWORD dwType = 0;
    DWORD cbData = 0;
    LONG lResult = RegQueryValueExA(hKey, pszValueName, NULL, &dwType, NULL, &cbData);
    if (lResult != ERROR_SUCCESS)
        return lResult;
    if (dwType != REG_BINARY || cbData == 0)
        return ERROR_INVALID_DATA;
    CWipedBuffer<BYTE> protectedData(cbData);
    if (RegQueryValueExA(hKey, pszValueName, NULL, &dwType, protectedData.Get(), &cbData) != ERROR_SUCCESS
        || dwType != REG_BINARY)
        return ERROR_INVALID_DATA;
    DATA_BLOB in = { cbData, protectedData.Get() };
    DATA_BLOB out = { 0, NULL };
    if (!g_registryApi.pfnCryptUnprotectData(&in, NULL, NULL, NULL, NULL, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        DWORD dwError = GetLastError();
        return dwError != ERROR_SUCCESS ? static_cast<LONG>(dwError) : ERROR_INVALID_DATA;
    }
    CLocalMemory plain;
    plain.Attach(out.pbData, out.cbData);
    rData = CString(reinterpret_cast<LPCSTR>(out.pbData), static_cast<int>(out.cbData));
    return ERROR_SUCCESS;
}

CString ReadPassword(CRegKey& key, PasswordForm* pnForm, LONG* plResult, LPCSTR pszValueName, DWORD* pdwType)
{
    PasswordForm nForm = PASSWORD_MISSING;
    LONG lResult = ERROR_SUCCESS;
    CString strPassword;
    DWORD dwType = 0;
    DWORD cbData = 0;
    if (RegQueryValueExA(key, pszValueName, NULL, &dwType, NULL, &cbData) == ERROR_SUCCESS) {
        if (dwType == REG_SZ) {
            // Plain text of an earlier version, usable only when read whole.
            lResult = ReadStringValue(key, pszValueName, strPassword);
            nForm = lResult == ERROR_SUCCESS ? PASSWORD_PLAIN_TEXT : PASSWORD_UNREADABLE;
        } else if (dwType != REG_BINARY) {
            nForm = PASSWORD_UNREADABLE;
            lResult = ERROR_INVALID_DATA;
        } else if (cbData == 0) {
            nForm = PASSWORD_EMPTY;
        } else {
            CString strData;
            lResult = ReadProtectedData(key, pszValueName, strData);
            nForm = lResult == ERROR_SUCCESS ? PASSWORD_PROTECTED : PASSWORD_UNREADABLE;
            // A text, like every other value: up to its first zero.
            strPassword = CString(strData, static_cast<int>(strnlen(strData, strData.GetLength())));
        }
    }
    // What cannot be read is never taken as the empty password.
    if (nForm == PASSWORD_UNREADABLE)
        strPassword.Empty();
    if (pnForm != NULL)
        *pnForm = nForm;
    if (plResult != NULL)
        *plResult = lResult;
    if (pdwType != NULL)
        *pdwType = dwType;
    return strPassword;
}

static void ReadManagement(CRegKey& key, Settings& settings)
{
    DWORD dwManaged = 0;
    DWORD dwType = REG_NONE;
    DWORD cbData = sizeof(dwManaged);
    settings.bManaged = RegQueryValueExA(key, szValueManaged, NULL, &dwType, reinterpret_cast<LPBYTE>(&dwManaged),
                                         &cbData) == ERROR_SUCCESS
        && dwType == REG_DWORD && dwManaged == 1;
    ULONGLONG nWhen = 0;
    cbData = sizeof(nWhen);
    if (RegQueryValueExA(key, szValuePasswordSet, NULL, &dwType, reinterpret_cast<LPBYTE>(&nWhen), &cbData)
            == ERROR_SUCCESS
        && dwType == REG_QWORD && cbData == sizeof(nWhen))
        settings.nPasswordSet = nWhen;
    cbData = 0;
    settings.bChangePending = RegQueryValueExA(key, szValuePendingChange, NULL, NULL, NULL, &cbData) == ERROR_SUCCESS;
    cbData = 0;
    settings.bEntryPending = RegQueryValueExA(key, szValuePendingEntry, NULL, NULL, NULL, &cbData) == ERROR_SUCCESS;
    cbData = 0;
    settings.bPasswordPending = RegQueryValueExA(key, szValuePendingPassword, NULL, NULL, NULL, &cbData)
        == ERROR_SUCCESS;
    if (settings.bPasswordPending)
        settings.strPendingPassword = ReadPassword(key, NULL, NULL, szValuePendingPassword);
}

SettingsRead ReadSettingsKey(REGSAM samDesired, Settings& settings)
{
    SettingsRead read = { ERROR_SUCCESS, FALSE, ERROR_SUCCESS, PASSWORD_MISSING, ERROR_SUCCESS, REG_NONE };
    CRegKey key;
    read.lOpenResult = key.Open(HKEY_LOCAL_MACHINE, szSettingsKey, samDesired);
    if (read.lOpenResult != ERROR_SUCCESS) {
        read.lUserNameResult = read.lOpenResult;
        return read;
    }
    DWORD dwSubkeys = 0, dwValues = 0;
    read.bKeyEmpty = RegQueryInfoKeyA(key, NULL, NULL, NULL, &dwSubkeys, NULL, NULL, &dwValues, NULL, NULL, NULL, NULL)
            == ERROR_SUCCESS
        && dwSubkeys == 0 && dwValues == 0;
    read.lUserNameResult = ReadStringValue(key, szValueUserName, settings.strUserName);
    settings.strPassword = ReadPassword(key, &read.nPasswordForm, &read.lPasswordResult, szValuePassword,
                                        &read.dwPasswordType);
    ReadStringValue(key, szValueDomain, settings.strDomain);
    ReadStringValue(key, szValueAutoAdminLogon, settings.strAutoAdminLogon);
    ReadStringValue(key, szValueForceKestrove, settings.strForceKestrove);
    settings.dwDelay = ReadDelay(key);
    ReadManagement(key, settings);
    return read;
}

LONG WriteStringValue(HKEY hKey, LPCSTR pszValueName, LPCSTR pszText)
{
    return g_registryApi.pfnRegSetValueExA(hKey, pszValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(pszText),
                                           lstrlenA(pszText) + 1);
}

// A REG_DWORD value.
static LONG WriteNumber(HKEY hKey, LPCSTR pszValueName, DWORD dwNumber)
{
    return g_registryApi.pfnRegSetValueExA(hKey, pszValueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwNumber),
                                           sizeof(dwNumber));
}

LONG WriteDelay(HKEY hKey, DWORD dwDelay)
{
    return WriteNumber(hKey, szValueDialogDelay, dwDelay);
}

LONG WritePassword(HKEY hKey, const CString& strPassword, LPCSTR pszValueName)
{
    if (strPassword.IsEmpty())
        return g_registryApi.pfnRegSetValueExA(hKey, pszValueName, 0, REG_BINARY, NULL, 0);

    DATA_BLOB in = { static_cast<DWORD>(strPassword.GetLength()),
                     reinterpret_cast<BYTE*>(const_cast<LPSTR>(static_cast<LPCSTR>(strPassword))) };
    DATA_BLOB out = { 0, NULL };
    if (!g_registryApi.pfnCryptProtectData(&in, NULL, NULL, NULL, NULL,
                                           CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        DWORD dwError = GetLastError();
        return dwError != ERROR_SUCCESS ? static_cast<LONG>(dwError) : ERROR_ENCRYPTION_FAILED;
    }
    CLocalMemory protectedData;
    protectedData.Attach(out.pbData);
    return g_registryApi.pfnRegSetValueExA(hKey, pszValueName, 0, REG_BINARY, out.pbData, out.cbData);
}

BOOL ParseDelay(LPCSTR pszText, int* pnDelay)
{
    if (*pszText == ' ' || *pszText == '\t')
        return FALSE;
    int nDelay = 0;
    LPCSTR pszEnd = pszText;
    if (ParseWholeNumber(pszText, &nDelay, &pszEnd) != WHOLE_NUMBER || *pszEnd != 0)
        return FALSE;
    *pnDelay = nDelay;
    return TRUE;
}

SettingsProblem ValidateEntry(const CString& strUserName, const CString& strDomain, int nDelay)
{
    if (strUserName.IsEmpty())
        return SETTINGS_NO_USER_NAME;
    if (strUserName.GetLength() >= STRING_READ_CAPACITY)
        return SETTINGS_USER_NAME_TOO_LONG;
    if (strDomain.GetLength() >= STRING_READ_CAPACITY)
        return SETTINGS_DOMAIN_TOO_LONG;
    if (nDelay < 0)
        return SETTINGS_NEGATIVE_DELAY;
    return SETTINGS_ACCEPTED;
}

LONG SecretRefusal(const CWideText& password)
{
    if (!password.IsValid())
        return ERROR_NO_UNICODE_TRANSLATION;
    if (password.GetLength() > MAX_PASSWORD_CHARS)
        return ERROR_INVALID_PARAMETER;
    return ERROR_SUCCESS;
}

SettingsProblem ValidatePassword(const CString& strPassword)
{
    return SecretRefusal(CWideText(strPassword)) == ERROR_SUCCESS ? SETTINGS_ACCEPTED : SETTINGS_PASSWORD_TOO_LONG;
}

static const char s_szSettingsKeySecurity[] = "D:P(A;CI;KA;;;SY)(A;CI;KA;;;BA)";

// The key made or opened for writing, with its DACL set: until then no value
// may go into a key that others could read.
static SettingsWrite OpenForWriting(CRegKey& key, BOOL* pbCreated)
{
    SettingsWrite write;
    ZeroMemory(&write, sizeof(write));
    *pbCreated = FALSE;

    CLocalMemory sd;
    PSECURITY_DESCRIPTOR pSD = NULL;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorA(s_szSettingsKeySecurity, SDDL_REVISION_1,
                                                             sd.Receive<void>(), NULL))
        pSD = sd.Get();
    SECURITY_ATTRIBUTES sa = { sizeof(sa), pSD, FALSE };
    HKEY hKey = NULL;
    DWORD dwDisposition = 0;
    write.lCreateResult = g_registryApi.pfnRegCreateKeyExA(HKEY_LOCAL_MACHINE, szSettingsKey, 0, NULL,
                                                           REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE | WRITE_DAC,
                                                           pSD != NULL ? &sa : NULL, &hKey, &dwDisposition);
    if (write.lCreateResult != ERROR_SUCCESS)
        return write;
    key.Attach(hKey);
    *pbCreated = dwDisposition == REG_CREATED_NEW_KEY;
    // A key that already existed keeps its old DACL unless it is set here.
    write.lSecurityResult = pSD == NULL ? ERROR_INVALID_SECURITY_DESCR
        : g_registryApi.pfnRegSetKeySecurity(hKey, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                             pSD);
    return write;
}

SettingsWrite WriteSettingsKey(const Settings& settings, BOOL bPersonsEntry)
{
    CRegKey key;
    BOOL bCreated = FALSE;
    SettingsWrite write = OpenForWriting(key, &bCreated);
    if (write.lCreateResult != ERROR_SUCCESS || write.lSecurityResult != ERROR_SUCCESS)
        return write;
    if (bPersonsEntry) {
        write.lMarkResult = WriteNumber(key, szValuePendingEntry, 1);
        if (write.lMarkResult != ERROR_SUCCESS)
            return write;
    }

    write.valueResults[SETTINGS_USER_NAME] = WriteStringValue(key, szValueUserName, settings.strUserName);
    write.valueResults[SETTINGS_PASSWORD] = WritePassword(key, settings.strPassword);
    write.valueResults[SETTINGS_DOMAIN] = WriteStringValue(key, szValueDomain, settings.strDomain);
    write.valueResults[SETTINGS_AUTO_ADMIN_LOGON] = WriteStringValue(key, szValueAutoAdminLogon,
                                                                     settings.strAutoAdminLogon);
    write.valueResults[SETTINGS_FORCE_KESTROVE] = WriteStringValue(key, szValueForceKestrove,
                                                                   settings.strForceKestrove);
    write.valueResults[SETTINGS_DIALOG_DELAY] = WriteDelay(key, settings.dwDelay);
    return write;
}

SettingsWrite CreateSettingsKey(BOOL* pbCreated)
{
    CRegKey key;
    return OpenForWriting(key, pbCreated);
}

LONG DeleteSettingsKey()
{
    CRegKey parent;
    LONG lResult = parent.Open(HKEY_LOCAL_MACHINE, szSettingsParentKey, KEY_READ | KEY_WRITE);
    if (lResult == ERROR_SUCCESS)
        lResult = g_registryApi.pfnRegDeleteKeyA(parent, szSettingsLeafName);
    return lResult == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : lResult;
}

LONG StoreProtectedValue(LPCSTR pszValueName, const CString& strPassword)
{
    CRegKey key;
    LONG lResult = key.Open(HKEY_LOCAL_MACHINE, szSettingsKey, KEY_READ | KEY_WRITE);
    return lResult != ERROR_SUCCESS ? lResult : WritePassword(key, strPassword, pszValueName);
}

LONG StoreManagedMark(ULONGLONG nPasswordSet)
{
    CRegKey key;
    LONG lResult = key.Open(HKEY_LOCAL_MACHINE, szSettingsKey, KEY_READ | KEY_WRITE);
    if (lResult == ERROR_SUCCESS)
        lResult = WriteNumber(key, szValueManaged, 1);
    if (lResult == ERROR_SUCCESS)
        lResult = g_registryApi.pfnRegSetValueExA(key, szValuePasswordSet, 0, REG_QWORD,
                                                  reinterpret_cast<const BYTE*>(&nPasswordSet), sizeof(nPasswordSet));
    return lResult;
}

LONG DeleteSettingsValue(LPCSTR pszValueName)
{
    CRegKey key;
    LONG lResult = key.Open(HKEY_LOCAL_MACHINE, szSettingsKey, KEY_READ | KEY_WRITE);
    if (lResult == ERROR_SUCCESS)
        lResult = g_registryApi.pfnRegDeleteValueA(key, pszValueName);
    return lResult == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : lResult;
}

LONG EndManagement()
{
    static const LPCSTR s_managed[] = { szValueManaged, szValuePasswordSet, szValuePendingChange,
                                        szValuePendingPassword };
    LONG lFirst = ERROR_SUCCESS;
    for (size_t i = 0; i < ARRAYSIZE(s_managed); i++) {
        LONG lResult = DeleteSettingsValue(s_managed[i]);
        if (lFirst == ERROR_SUCCESS)
            lFirst = lResult;
    }
    return lFirst;
}
