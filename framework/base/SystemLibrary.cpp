#include "SystemLibrary.h"

HMODULE AfxLoadSystemLibrary(LPCWSTR pwszName, DWORD dwFlags)
{
    WCHAR wszPath[MAX_PATH + 32];
    UINT cch = GetSystemDirectoryW(wszPath, MAX_PATH);
    if (cch == 0 || cch >= MAX_PATH || lstrlenW(pwszName) >= 31)
        return NULL;
    wszPath[cch] = L'\\';
    lstrcpyW(wszPath + cch + 1, pwszName);
    return LoadLibraryExW(wszPath, NULL, dwFlags);
}
