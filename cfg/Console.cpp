#include "Console.h"

#include "../framework/base/Holders.h"
#include "../registry/RegistryApi.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static BOOL IsConsole(HANDLE hHandle)
{
    DWORD dwMode = 0;
    return GetConsoleMode(hHandle, &dwMode);
}

static BOOL s_bOutputFailed = FALSE;

// Writes all of it, in as many calls as the handle takes.
static BOOL WriteAll(HANDLE hOut, LPCSTR pszText, DWORD cb)
{
    while (cb > 0) {
        DWORD cbWritten = 0;
        if (!WriteFile(hOut, pszText, cb, &cbWritten, NULL) || cbWritten == 0)
            return FALSE;
        pszText += cbWritten;
        cb -= cbWritten;
    }
    return TRUE;
}

static BOOL WriteToConsole(HANDLE hOut, LPCSTR pszText, int cch)
{
    int cchWide = MultiByteToWideChar(CP_ACP, 0, pszText, cch, NULL, 0);
    if (cchWide <= 0)
        return FALSE;
    CWipedBuffer<WCHAR> wide(static_cast<size_t>(cchWide));
    if (MultiByteToWideChar(CP_ACP, 0, pszText, cch, wide.Get(), cchWide) != cchWide)
        return FALSE;
    for (int nDone = 0; nDone < cchWide;) {
        DWORD cchWritten = 0;
        if (!WriteConsoleW(hOut, wide.Get() + nDone, static_cast<DWORD>(cchWide - nDone), &cchWritten, NULL)
            || cchWritten == 0)
            return FALSE;
        nDone += static_cast<int>(cchWritten);
    }
    return TRUE;
}

static void Write(DWORD nStdHandle, LPCSTR pszText)
{
    HANDLE hOut = GetStdHandle(nStdHandle);
    int cch = lstrlenA(pszText);
    if (cch == 0)
        return;
    BOOL bWritten = hOut != NULL && hOut != INVALID_HANDLE_VALUE
        && (IsConsole(hOut) ? WriteToConsole(hOut, pszText, cch) : WriteAll(hOut, pszText, static_cast<DWORD>(cch)));
    if (!bWritten)
        s_bOutputFailed = TRUE;
}

BOOL OutputFailed()
{
    return s_bOutputFailed;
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

CString OneLine(LPCSTR pszText)
{
    CString strLine(pszText);
    LPSTR psz = strLine.GetBuffer(strLine.GetLength());
    for (int i = 0; psz[i] != 0; i++) {
        if (static_cast<unsigned char>(psz[i]) < ' ')
            psz[i] = '?';
    }
    strLine.ReleaseBuffer(strLine.GetLength());
    return strLine;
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

// A line typed at the console with echo off, in the ANSI code page. Never
// read with echo on: the password would be on the screen.
static PasswordInput AskAtConsole(HANDLE hIn, LPCSTR pszPrompt, CString& rLine)
{
    DWORD dwMode = 0;
    if (!g_registryApi.pfnGetConsoleMode(hIn, &dwMode)
        || !g_registryApi.pfnSetConsoleMode(hIn, (dwMode | ENABLE_LINE_INPUT) & ~ENABLE_ECHO_INPUT))
        return PASSWORD_ECHO_ON;
    WriteErr(pszPrompt);
    CWipedBuffer<WCHAR> line(1024);
    DWORD cchRead = 0;
    BOOL bRead = ReadConsoleW(hIn, line.Get(), static_cast<DWORD>(line.Size() / sizeof(WCHAR)) - 1, &cchRead, NULL);
    SetConsoleMode(hIn, dwMode);
    WriteErr("\r\n");
    if (!bRead)
        return PASSWORD_NONE_GIVEN;
    LPCWSTR pwszLine = line.Get();
    while (cchRead > 0 && (pwszLine[cchRead - 1] == L'\n' || pwszLine[cchRead - 1] == L'\r'))
        cchRead--;
    rLine.Empty();
    if (cchRead == 0)
        return PASSWORD_READ;
    BOOL bDefaultUsed = FALSE;
    int cch = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, pwszLine, static_cast<int>(cchRead), NULL, 0, NULL,
                                  &bDefaultUsed);
    if (cch <= 0 || bDefaultUsed)
        return PASSWORD_NOT_ANSI;
    LPSTR psz = rLine.GetBuffer(cch);
    if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, pwszLine, static_cast<int>(cchRead), psz, cch, NULL, NULL)
        != cch) {
        rLine.ReleaseBuffer(0);
        return PASSWORD_NOT_ANSI;
    }
    rLine.ReleaseBuffer(cch);
    return PASSWORD_READ;
}

PasswordInput ReadPassword(CString& rPassword)
{
    HANDLE hIn = GetStdHandle(STD_INPUT_HANDLE);
    DWORD dwMode = 0;
    if (!g_registryApi.pfnGetConsoleMode(hIn, &dwMode))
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
