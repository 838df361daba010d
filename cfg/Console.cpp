#include "Console.h"

#include "../framework/base/Holders.h"
#include "../framework/base/Unicode.h"
#include "../registry/RegistryApi.h"
#include "../registry/Settings.h"
#include "../registry/Texts.h"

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

// The day, or with the time of day too, in this computer's time by the
// rules of the year it falls in, so with the offset that held then (today's
// daylight saving is not a date's weeks ago); in UTC, said so, where the
// time zone cannot be had.
static CString LocalOf(ULONGLONG nWhen, BOOL bTime)
{
    FILETIME ft = { static_cast<DWORD>(nWhen), static_cast<DWORD>(nWhen >> 32) };
    SYSTEMTIME stUtc;
    if (nWhen == 0 || !FileTimeToSystemTime(&ft, &stUtc))
        return CString(szDayNotKnown);
    // The rules of the local year: the UTC year's, unless New Year lies
    // between the two.
    SYSTEMTIME st;
    TIME_ZONE_INFORMATION zone;
    BOOL bLocal = GetTimeZoneInformationForYear(stUtc.wYear, NULL, &zone)
        && SystemTimeToTzSpecificLocalTime(&zone, &stUtc, &st);
    if (bLocal && st.wYear != stUtc.wYear)
        bLocal = GetTimeZoneInformationForYear(st.wYear, NULL, &zone)
            && SystemTimeToTzSpecificLocalTime(&zone, &stUtc, &st);
    if (!bLocal)
        st = stUtc;
    char szWhen[32];
    Format(szWhen, sizeof(szWhen), "%04u-%02u-%02u %02u:%02u:%02u", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
           st.wSecond);
    if (!bTime)
        szWhen[10] = 0;
    if (!bLocal)
        lstrcatA(szWhen, " UTC");
    return CString(szWhen);
}

CString DayOf(ULONGLONG nWhen)
{
    return LocalOf(nWhen, FALSE);
}

CString LocalTimeOf(ULONGLONG nWhen)
{
    return LocalOf(nWhen, TRUE);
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

static BOOL IsLineEnd(WCHAR wch)
{
    return wch == L'\r' || wch == L'\n';
}

static BOOL IsSurrogate(WCHAR wch) { return wch >= 0xD800 && wch <= 0xDFFF; }
static BOOL IsHighSurrogate(WCHAR wch) { return wch >= 0xD800 && wch <= 0xDBFF; }
static BOOL IsLowSurrogate(WCHAR wch) { return wch >= 0xDC00 && wch <= 0xDFFF; }

// Text that could be typed: no U+0000, no half of a surrogate pair.
static BOOL IsWholeText(LPCWSTR pwch, int cch)
{
    for (int i = 0; i < cch; i++) {
        if (pwch[i] == 0)
            return FALSE;
        if (IsHighSurrogate(pwch[i]) && i + 1 < cch && IsLowSurrogate(pwch[i + 1]))
            i++;
        else if (IsSurrogate(pwch[i]))
            return FALSE;
    }
    return TRUE;
}

// How piped bytes are encoded, by the rule of PasswordFromBytes. No 8-bit
// text holds a zero byte, and UTF-16's CR or LF holds one on the side its
// byte order puts it, as cmd /u ends its lines.
enum InputEncoding
{
    INPUT_NOT_KNOWN,
    INPUT_UTF8,
    INPUT_CODE_PAGE,
    INPUT_UTF16_LE,
    INPUT_UTF16_BE,
};

struct InputForm
{
    InputEncoding nEncoding;
    int cbMark;
};

static InputForm FormOf(const BYTE* pb, int cb, UINT nConsoleCodePage)
{
    InputForm form = { INPUT_NOT_KNOWN, 0 };
    if (cb >= 3 && memcmp(pb, "\xEF\xBB\xBF", 3) == 0) {
        form.nEncoding = INPUT_UTF8;
        form.cbMark = 3;
    } else if (cb >= 2 && ((pb[0] == 0xFF && pb[1] == 0xFE) || (pb[0] == 0xFE && pb[1] == 0xFF))) {
        form.nEncoding = pb[0] == 0xFF ? INPUT_UTF16_LE : INPUT_UTF16_BE;
        form.cbMark = 2;
    } else if (memchr(pb, 0, cb) == NULL) {
        BOOL bUtf8 = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, reinterpret_cast<LPCSTR>(pb), cb, NULL, 0) > 0;
        // cmd writes its echo and its redirections in the console's code
        // page, Notepad's ANSI is the system's: only one of them is certain.
        if (bUtf8)
            form.nEncoding = INPUT_UTF8;
        else if (nConsoleCodePage == 0 || nConsoleCodePage == GetACP())
            form.nEncoding = INPUT_CODE_PAGE;
    } else if (cb % 2 == 0 && pb[cb - 1] == 0 && IsLineEnd(pb[cb - 2])) {
        form.nEncoding = INPUT_UTF16_LE;
    } else if (cb % 2 == 0 && pb[cb - 2] == 0 && IsLineEnd(pb[cb - 1])) {
        form.nEncoding = INPUT_UTF16_BE;
    }
    return form;
}

PasswordInput PasswordFromBytes(const BYTE* pb, int cb, UINT nConsoleCodePage, CString& rPassword)
{
    rPassword.Empty();
    const InputForm form = FormOf(pb, cb, nConsoleCodePage);
    if (form.nEncoding == INPUT_NOT_KNOWN)
        return PASSWORD_ENCODING_UNKNOWN;
    // Bytes that are not what their mark says are not whole; without a
    // mark, their encoding was only a guess.
    const PasswordInput nNotText = form.cbMark > 0 ? PASSWORD_NOT_WHOLE : PASSWORD_ENCODING_UNKNOWN;
    pb += form.cbMark;
    cb -= form.cbMark;
    const BOOL bUtf16 = form.nEncoding == INPUT_UTF16_LE || form.nEncoding == INPUT_UTF16_BE;
    const UINT nBytesCodePage = form.nEncoding == INPUT_UTF8 ? CP_UTF8 : CP_ACP;
    LPCSTR pch = reinterpret_cast<LPCSTR>(pb);
    int cch = 0;
    if (bUtf16 && cb % 2 != 0)
        return nNotText;
    if (bUtf16)
        cch = cb / 2;
    else if (cb > 0 && (cch = MultiByteToWideChar(nBytesCodePage, MB_ERR_INVALID_CHARS, pch, cb, NULL, 0)) <= 0)
        return nNotText;
    CWipedBuffer<WCHAR> wide(static_cast<size_t>(cch) + 1);
    LPWSTR pwch = wide.Get();
    for (int i = 0; bUtf16 && i < cch; i++) {
        pwch[i] = static_cast<WCHAR>(form.nEncoding == INPUT_UTF16_LE ? pb[2 * i] | pb[2 * i + 1] << 8
                                                                      : pb[2 * i] << 8 | pb[2 * i + 1]);
    }
    if (!bUtf16 && cch > 0 && MultiByteToWideChar(nBytesCodePage, MB_ERR_INVALID_CHARS, pch, cb, pwch, cch) != cch)
        return nNotText;
    if (!IsWholeText(pwch, cch))
        return nNotText;
    // One line end ends the password; the setup window cannot enter one
    // within it.
    if (cch >= 2 && pwch[cch - 2] == L'\r' && pwch[cch - 1] == L'\n')
        cch -= 2;
    else if (cch >= 1 && IsLineEnd(pwch[cch - 1]))
        cch--;
    for (int i = 0; i < cch; i++) {
        if (IsLineEnd(pwch[i]))
            return PASSWORD_LINE_BREAK;
    }
    if (cch == 0)
        return PASSWORD_NONE_GIVEN;
    return AnsiFromWide(pwch, cch, rPassword) ? PASSWORD_READ : PASSWORD_NOT_ANSI;
}

// Whether reading on cannot wait for ever: a pipe's writer may keep it open
// after its line, but a file ends, and so does a pipe its writer closed.
static BOOL MoreToRead(HANDLE hIn)
{
    if (GetFileType(hIn) != FILE_TYPE_PIPE)
        return TRUE;
    DWORD cbWaiting = 0;
    return !PeekNamedPipe(hIn, NULL, 0, NULL, &cbWaiting, NULL) || cbWaiting > 0;
}

// Whether the bytes end in a line end: an 8-bit one, or UTF-16's of either
// byte order.
static BOOL EndsInLineEnd(const BYTE* pb, int cb)
{
    return cb > 0 && (IsLineEnd(pb[cb - 1]) || (cb > 1 && pb[cb - 1] == 0 && IsLineEnd(pb[cb - 2])));
}

// A password from a pipe or a file: its bytes to their end, unless the
// writer keeps its pipe open after a line end (waiting for the program to
// end, say); nothing waiting then is their end. Nothing else reads standard
// input. More bytes than any password the secret holds are not read on.
static PasswordInput ReadPiped(HANDLE hIn, CString& rPassword)
{
    const int cbMost = 4 * (MAX_PASSWORD_CHARS + 2);     // UTF-8's or GB18030's longest, a mark, a line end
    CString strBytes;       // raw, zeros and all
    char szChunk[256];
    for (;;) {
        DWORD cbRead = 0;
        if (!ReadFile(hIn, szChunk, sizeof(szChunk), &cbRead, NULL) || cbRead == 0)
            break;
        int nOld = strBytes.GetLength();
        LPSTR psz = strBytes.GetBuffer(nOld + static_cast<int>(cbRead));
        memcpy(psz + nOld, szChunk, cbRead);
        strBytes.ReleaseBuffer(nOld + static_cast<int>(cbRead));
        const BYTE* pb = reinterpret_cast<const BYTE*>(static_cast<LPCSTR>(strBytes));
        if (strBytes.GetLength() > cbMost || (EndsInLineEnd(pb, strBytes.GetLength()) && !MoreToRead(hIn)))
            break;
    }
    SecureZeroMemory(szChunk, sizeof(szChunk));
    rPassword.Empty();
    if (strBytes.IsEmpty())
        return PASSWORD_NONE_GIVEN;
    if (strBytes.GetLength() > cbMost)
        return PASSWORD_TOO_LONG;
    return PasswordFromBytes(reinterpret_cast<const BYTE*>(static_cast<LPCSTR>(strBytes)), strBytes.GetLength(),
                             GetConsoleCP(), rPassword);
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
        return ReadPiped(hIn, rPassword);

    CString strConfirmed;
    PasswordInput nResult = AskAtConsole(hIn, szPasswordPrompt, rPassword);
    if (nResult == PASSWORD_READ)
        nResult = AskAtConsole(hIn, szPasswordAgainPrompt, strConfirmed);
    if (nResult == PASSWORD_READ && strConfirmed != rPassword)
        nResult = PASSWORD_NOT_CONFIRMED;
    if (nResult != PASSWORD_READ)
        rPassword.Empty();
    return nResult;
}
