#include "ErrorText.h"

#include "SystemLibrary.h"

#include <stdio.h>

// The network management codes (2100 to 2999) have their texts in
// netmsg.dll, not among the system's (Microsoft documents it so).
static DWORD NetworkErrorText(LONG lError, LPWSTR pwszText, int cchText)
{
    if (lError < 2100 || lError > 2999)
        return 0;
    HMODULE hNetMsg = AfxLoadSystemLibrary(L"netmsg.dll", LOAD_LIBRARY_AS_DATAFILE);
    if (hNetMsg == NULL)
        return 0;
    DWORD cch = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, hNetMsg,
                               static_cast<DWORD>(lError), 0, pwszText, static_cast<DWORD>(cchText), NULL);
    FreeLibrary(hNetMsg);
    return cch;
}

void SystemErrorTextW(LONG lError, LPWSTR pwszText, int cchText)
{
    DWORD cch = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL,
                               static_cast<DWORD>(lError), 0, pwszText, static_cast<DWORD>(cchText), NULL);
    if (cch == 0)
        cch = NetworkErrorText(lError, pwszText, cchText);
    while (cch > 0 && (pwszText[cch - 1] == L'\r' || pwszText[cch - 1] == L'\n' || pwszText[cch - 1] == L' '))
        cch--;
    pwszText[cch] = 0;
    if (cch == 0) {
        _snwprintf(pwszText, static_cast<size_t>(cchText) - 1, L"error %ld.", lError);
        pwszText[cchText - 1] = 0;
    }
}

CString SystemErrorText(LONG lError)
{
    WCHAR wszText[512];
    SystemErrorTextW(lError, wszText, ARRAYSIZE(wszText));
    char szText[2 * ARRAYSIZE(wszText)];
    int cch = WideCharToMultiByte(CP_ACP, 0, wszText, -1, szText, sizeof(szText), NULL, NULL);
    return cch > 0 ? CString(szText, cch - 1) : CString();
}
