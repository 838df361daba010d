#pragma once

#include <windows.h>

// Holds one open registry key and closes it on every way out of scope.
class CRegKey
{
public:
    CRegKey() : m_hKey(NULL) {}
    ~CRegKey() { Close(); }

    // On failure the held key stays as it was.
    LONG Open(HKEY hKeyParent, LPCSTR lpszKeyName, REGSAM samDesired);
    void Attach(HKEY hKey);
    LONG Close();

    // Reads a REG_SZ or REG_EXPAND_SZ value (never expanded). On entry
    // *pcbData is the buffer's size in bytes (8-bit text: one a character);
    // on success it is the byte count read, terminator included, else 0.
    LONG QueryStringValue(LPCSTR pszValueName, LPSTR pszValue, ULONG* pcbData);

    operator HKEY() const { return m_hKey; }

    HKEY m_hKey;

private:
    CRegKey(const CRegKey&);
    CRegKey& operator=(const CRegKey&);
};
