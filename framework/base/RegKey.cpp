#include "RegKey.h"

LONG CRegKey::Open(HKEY hKeyParent, LPCSTR lpszKeyName, REGSAM samDesired)
{
    HKEY hKey = NULL;
    LONG lRes = RegOpenKeyExA(hKeyParent, lpszKeyName, 0, samDesired, &hKey);
    if (lRes != ERROR_SUCCESS)
        return lRes;
    Close();
    m_hKey = hKey;
    return ERROR_SUCCESS;
}

void CRegKey::Attach(HKEY hKey)
{
    Close();
    m_hKey = hKey;
}

LONG CRegKey::Close()
{
    LONG lRes = ERROR_SUCCESS;
    if (m_hKey != NULL) {
        lRes = RegCloseKey(m_hKey);
        m_hKey = NULL;
    }
    return lRes;
}

LONG CRegKey::QueryStringValue(LPCSTR pszValueName, LPSTR pszValue, ULONG* pcbData)
{
    DWORD cbData = *pcbData;
    DWORD dwType = 0;
    *pcbData = 0;
    LONG lRes = RegQueryValueExA(m_hKey, pszValueName, NULL, &dwType,
                                 reinterpret_cast<LPBYTE>(pszValue), &cbData);
    if (lRes != ERROR_SUCCESS)
        return lRes;
    if (dwType != REG_SZ && dwType != REG_EXPAND_SZ)
        return ERROR_INVALID_DATA;
    if (cbData != 0 && pszValue[cbData - 1] != 0)
        return ERROR_INVALID_DATA;
    if (cbData == 0)
        pszValue[0] = 0;
    *pcbData = cbData;
    return ERROR_SUCCESS;
}
