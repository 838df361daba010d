#include "Console.h"

#include "../framework/base/Holders.h"
#include "../framework/base/Unicode.h"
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

static BOOL WriteToConsole(HANDLE hOut, LPCSTR pszText, int cch, UINT nCodePage)
{
    int cchWide = MultiByteToWideChar(nCodePage, 0, pszText, cch, NULL, 0);
    if (cchWide <= 0)
        return FALSE;
    CWipedBuffer<WCHAR> wide(static_cast<size_t>(cchWide));
    if (MultiByteToWideChar(nCodePage, 0, pszText, cch, wide.Get(), cchWide) != cchWide)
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

static void Write(DWORD nStdHandle, LPCSTR pszText, UINT nCodePage = CP_ACP)
{
    HANDLE hOut = GetStdHandle(nStdHandle);
    int cch = lstrlenA(pszText);
    if (cch == 0)
        return;
    BOOL bWritten = hOut != NULL && hOut != INVALID_HANDLE_VALUE
        && (IsConsole(hOut) ? WriteToConsole(hOut, pszText, cch, nCodePage)
                            : WriteAll(hOut, pszText, static_cast<DWORD>(cch)));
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

void WriteOutUtf8(LPCSTR pszText)
{
    Write(STD_OUTPUT_HANDLE, pszText, CP_UTF8);
}

CString DayOf(ULONGLONG nWhen)
{
    FILETIME ft = { static_cast<DWORD>(nWhen), static_cast<DWORD>(nWhen >> 32) };
    FILETIME ftLocal;
    SYSTEMTIME st;
    if (nWhen == 0 || !FileTimeToLocalFileTime(&ft, &ftLocal) || !FileTimeToSystemTime(&ftLocal, &st))
        return CString("a day not known");
    char szDay[16];
    Format(szDay, sizeof(szDay), "%04u-%02u-%02u", st.wYear, st.wMonth, st.wDay);
    return CString(szDay);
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

// Up to the first zero, as the setup window's box would hold it.
static int UpToZero(LPCWSTR pwch, int cch)
{
    int n = 0;
    while (n < cch && pwch[n] != 0)
        n++;
    return n;
}

// 8-bit bytes of a line, in UTF-8 (cbSkip bytes of a mark before them) or in
// the ANSI code page, as an ANSI text.
static PasswordInput FromBytes(LPCSTR pch, int cb, BOOL bUtf8, CString& rLine)
{
    if (cb > 0 && pch[cb - 1] == '\r')
        cb--;
    if (!bUtf8) {
        rLine = CString(pch, static_cast<int>(strnlen(pch, cb)));
        return PASSWORD_READ;
    }
    int cch = cb > 0 ? MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, pch, cb, NULL, 0) : 0;
    if (cb > 0 && cch <= 0)
        return PASSWORD_NOT_ANSI;
    CWipedBuffer<WCHAR> wide(static_cast<size_t>(cch) + 1);
    if (cch > 0 && MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, pch, cb, wide.Get(), cch) != cch)
        return PASSWORD_NOT_ANSI;
    return AnsiFromWide(wide.Get(), UpToZero(wide.Get(), cch), rLine) ? PASSWORD_READ : PASSWORD_NOT_ANSI;
}

static BOOL IsAscii(LPCSTR pch, int cb)
{
    for (int i = 0; i < cb; i++) {
        if (static_cast<unsigned char>(pch[i]) >= 0x80)
            return FALSE;
    }
    return TRUE;
}

static BOOL IsUtf8(LPCSTR pch, int cb)
{
    return cb == 0 || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, pch, cb, NULL, 0) > 0;
}

// Where the first line of the bytes read so far ends: the index of its line
// end, or -1 when none has come yet.
static int LineEnd(LPCSTR pch, int cb, BOOL bUtf16)
{
    for (int i = bUtf16 ? 2 : 0; bUtf16 ? i + 1 < cb : i < cb; i += bUtf16 ? 2 : 1) {
        if (pch[i] == '\n' && (!bUtf16 || pch[i + 1] == 0))
            return i;
    }
    return -1;
}

// A line from a pipe or a file, in the encoding tools send it in: a UTF-16
// LE mark means UTF-16 LE, a UTF-8 mark or bytes that are valid UTF-8 mean
// UTF-8 (PowerShell 7, most tools); anything else is the ANSI code page
// (Notepad's ANSI, cmd's redirection). What follows the line stays unread
// by anyone, as nothing else reads standard input.
static PasswordInput ReadLine(HANDLE hIn, CString& rLine)
{
    CString strBytes;       // raw, zeros and all
    char szChunk[256];
    int nEnd = -1;
    BOOL bUtf16 = FALSE;
    for (;;) {
        DWORD cbRead = 0;
        if (!ReadFile(hIn, szChunk, sizeof(szChunk), &cbRead, NULL) || cbRead == 0)
            break;
        int nOld = strBytes.GetLength();
        LPSTR psz = strBytes.GetBuffer(nOld + static_cast<int>(cbRead));
        memcpy(psz + nOld, szChunk, cbRead);
        strBytes.ReleaseBuffer(nOld + static_cast<int>(cbRead));
        LPCSTR pch = strBytes;
        int cb = strBytes.GetLength();
        bUtf16 = cb >= 2 && static_cast<unsigned char>(pch[0]) == 0xFF && static_cast<unsigned char>(pch[1]) == 0xFE;
        nEnd = LineEnd(pch, cb, bUtf16);
        if (nEnd >= 0)
            break;
    }
    SecureZeroMemory(szChunk, sizeof(szChunk));
    if (strBytes.IsEmpty())
        return PASSWORD_NONE_GIVEN;
    LPCSTR pch = strBytes;
    int cb = nEnd >= 0 ? nEnd : strBytes.GetLength();
    rLine.Empty();
    if (bUtf16) {
        int cch = (cb - 2) / 2;
        if ((cb - 2) % 2 != 0)
            return PASSWORD_NOT_ANSI;
        LPCWSTR pwch = reinterpret_cast<LPCWSTR>(pch + 2);
        if (cch > 0 && pwch[cch - 1] == L'\r')
            cch--;
        return AnsiFromWide(pwch, UpToZero(pwch, cch), rLine) ? PASSWORD_READ : PASSWORD_NOT_ANSI;
    }
    if (cb >= 3 && memcmp(pch, "\xEF\xBB\xBF", 3) == 0)
        return FromBytes(pch + 3, cb - 3, TRUE, rLine);
    return FromBytes(pch, cb, !IsAscii(pch, cb) && IsUtf8(pch, cb), rLine);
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
    return AnsiFromWide(pwszLine, static_cast<int>(cchRead), rLine) ? PASSWORD_READ : PASSWORD_NOT_ANSI;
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
