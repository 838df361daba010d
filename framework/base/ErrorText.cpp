#include "ErrorText.h"

#include <stdio.h>

void SystemErrorTextW(LONG lError, LPWSTR pwszText, int cchText)
{
    DWORD cch = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL,
                               static_cast<DWORD>(lError), 0, pwszText, static_cast<DWORD>(cchText), NULL);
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
