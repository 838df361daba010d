#include "Console.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static BOOL IsConsole(HANDLE hHandle)
{
    DWORD dwMode = 0;
    return GetConsoleMode(hHandle, &dwMode);
}

static void Write(DWORD nStdHandle, LPCSTR pszText)
{
    HANDLE hOut = GetStdHandle(nStdHandle);
    int cch = lstrlenA(pszText);
    if (hOut == NULL || hOut == INVALID_HANDLE_VALUE || cch == 0)
        return;
    DWORD dwWritten = 0;
    if (!IsConsole(hOut)) {
        WriteFile(hOut, pszText, static_cast<DWORD>(cch), &dwWritten, NULL);
        return;
    }
    int cchWide = MultiByteToWideChar(CP_ACP, 0, pszText, cch, NULL, 0);
    WCHAR* pwsz = static_cast<WCHAR*>(malloc(cchWide * sizeof(WCHAR)));
    if (pwsz == NULL)
        return;
    MultiByteToWideChar(CP_ACP, 0, pszText, cch, pwsz, cchWide);
    WriteConsoleW(hOut, pwsz, static_cast<DWORD>(cchWide), &dwWritten, NULL);
    free(pwsz);
}

int Format(LPSTR pszBuffer, size_t cbBuffer, LPCSTR pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    int cch = _vsnprintf(pszBuffer, cbBuffer - 1, pszFormat, args);
    va_end(args);
    pszBuffer[cbBuffer - 1] = 0;
    return cch < 0 ? static_cast<int>(strlen(pszBuffer)) : cch;
}

void WriteOut(LPCSTR pszText)
{
    Write(STD_OUTPUT_HANDLE, pszText);
}

void WriteErr(LPCSTR pszText)
{
    Write(STD_ERROR_HANDLE, pszText);
}

CString ErrorText(LONG lError)
{
    char szText[512];
    DWORD cch = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL,
                               static_cast<DWORD>(lError), 0, szText, sizeof(szText), NULL);
    while (cch > 0 && (szText[cch - 1] == '\r' || szText[cch - 1] == '\n' || szText[cch - 1] == ' '))
        cch--;
    if (cch == 0)
        cch = static_cast<DWORD>(Format(szText, sizeof(szText), "error %ld", lError));
    return CString(szText, static_cast<int>(cch));
}

// A line from a pipe or file, read in pieces; what follows it stays unread
// by anyone, as nothing else reads standard input.
static PasswordInput ReadLine(HANDLE hIn, CString& rLine)
{
    CString strLine;
    char szChunk[256];
    BOOL bAny = FALSE;
    for (;;) {
        DWORD cbRead = 0;
        if (!ReadFile(hIn, szChunk, sizeof(szChunk), &cbRead, NULL) || cbRead == 0)
            break;
        bAny = TRUE;
        DWORD cbLine = 0;
        while (cbLine < cbRead && szChunk[cbLine] != '\n')
            cbLine++;
        int nOld = strLine.GetLength();
        LPSTR psz = strLine.GetBuffer(nOld + static_cast<int>(cbLine));
        if (psz == NULL)
            break;
        memcpy(psz + nOld, szChunk, cbLine);
        strLine.ReleaseBuffer(nOld + static_cast<int>(cbLine));
        if (cbLine < cbRead)
            break;
    }
    SecureZeroMemory(szChunk, sizeof(szChunk));
    if (!bAny)
        return PASSWORD_NONE_GIVEN;
    // A text, as the setup window's box holds it: up to a zero, if any.
    int nLength = static_cast<int>(strnlen(strLine, strLine.GetLength()));
    if (nLength > 0 && static_cast<LPCSTR>(strLine)[nLength - 1] == '\r')
        nLength--;
    rLine = CString(strLine, nLength);
    return PASSWORD_READ;
}

// A line typed at the console with echo off, in the ANSI code page.
static PasswordInput AskAtConsole(HANDLE hIn, LPCSTR pszPrompt, CString& rLine)
{
    WriteErr(pszPrompt);
    DWORD dwMode = 0;
    GetConsoleMode(hIn, &dwMode);
    SetConsoleMode(hIn, (dwMode | ENABLE_LINE_INPUT) & ~ENABLE_ECHO_INPUT);
    WCHAR wszLine[1024];
    DWORD cchRead = 0;
    BOOL bRead = ReadConsoleW(hIn, wszLine, ARRAYSIZE(wszLine) - 1, &cchRead, NULL);
    SetConsoleMode(hIn, dwMode);
    WriteErr("\r\n");
    if (!bRead)
        return PASSWORD_NONE_GIVEN;
    while (cchRead > 0 && (wszLine[cchRead - 1] == L'\n' || wszLine[cchRead - 1] == L'\r'))
        cchRead--;
    PasswordInput nResult = PASSWORD_READ;
    rLine.Empty();
    if (cchRead > 0) {
        BOOL bDefaultUsed = FALSE;
        int cch = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wszLine, static_cast<int>(cchRead), NULL, 0,
                                      NULL, &bDefaultUsed);
        LPSTR psz = cch > 0 && !bDefaultUsed ? rLine.GetBuffer(cch) : NULL;
        if (psz != NULL) {
            WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wszLine, static_cast<int>(cchRead), psz, cch, NULL,
                                NULL);
            rLine.ReleaseBuffer(cch);
        } else {
            nResult = PASSWORD_NOT_ANSI;
        }
    }
    SecureZeroMemory(wszLine, sizeof(wszLine));
    return nResult;
}

PasswordInput ReadPassword(CString& rPassword)
{
    HANDLE hIn = GetStdHandle(STD_INPUT_HANDLE);
    if (!IsConsole(hIn))
        return ReadLine(hIn, rPassword);

    CString strConfirmed;
    PasswordInput nResult = AskAtConsole(hIn, "Password: ", rPassword);
    if (nResult == PASSWORD_READ)
        nResult = AskAtConsole(hIn, "Password again: ", strConfirmed);
    if (nResult == PASSWORD_READ && strConfirmed != rPassword)
        nResult = PASSWORD_NOT_CONFIRMED;
    if (nResult != PASSWORD_READ)
        rPassword.Empty();
    return nResult;
}
