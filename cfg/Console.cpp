#include "Console.h"

#include "../framework/base/Holders.h"
#include "../framework/base/Unicode.h"
#include "../registry/RegistryApi.h"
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

// The day, or with the time of day too, in this computer's time.
static CString LocalOf(ULONGLONG nWhen, BOOL bTime)
{
    FILETIME ft = { static_cast<DWORD>(nWhen), static_cast<DWORD>(nWhen >> 32) };
    FILETIME ftLocal;
    SYSTEMTIME st;
    if (nWhen == 0 || !FileTimeToLocalFileTime(&ft, &ftLocal) || !FileTimeToSystemTime(&ftLocal, &st))
        return CString(szDayNotKnown);
    char szWhen[32];
    Format(szWhen, sizeof(szWhen), bTime ? "%04u-%02u-%02u %02u:%02u:%02u" : "%04u-%02u-%02u", st.wYear, st.wMonth,
           st.wDay, st.wHour, st.wMinute, st.wSecond);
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

// 8-bit bytes of a line (no zero among them: that would be UTF-16), in
// UTF-8 or in the ANSI code page, as an ANSI text.
static PasswordInput FromBytes(LPCSTR pch, int cb, BOOL bUtf8, CString& rLine)
{
    if (cb > 0 && pch[cb - 1] == '\r')
        cb--;
    if (!bUtf8) {
        rLine = CString(pch, cb);
        return PASSWORD_READ;
    }
    int cch = cb > 0 ? MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, pch, cb, NULL, 0) : 0;
    if (cb > 0 && cch <= 0)
        return PASSWORD_NOT_WHOLE;
    CWipedBuffer<WCHAR> wide(static_cast<size_t>(cch) + 1);
    if (cch > 0 && MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, pch, cb, wide.Get(), cch) != cch)
        return PASSWORD_NOT_WHOLE;
    return AnsiFromWide(wide.Get(), cch, rLine) ? PASSWORD_READ : PASSWORD_NOT_ANSI;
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

// Standard input in UTF-16 rather than in 8-bit bytes. A password never
// holds a zero byte, so a zero in the first line means UTF-16, as does a
// byte order mark: FF FE little endian, FE FF big endian; without a mark,
// zeros at odd offsets are little endian, at even offsets big endian.
enum LineEncoding
{
    LINE_8BIT,          // UTF-8 or the ANSI code page: FromBytes tells which
    LINE_UTF16_LE,
    LINE_UTF16_BE,
};

enum LineSearch
{
    LINE_FOUND,
    LINE_NOT_YET,               // its line end has not come yet
    LINE_FOUND_UNLESS_ZERO,     // an 8-bit line, unless the byte after its LF is a zero (UTF-16 LE's LF)
};

struct FirstLine
{
    LineEncoding nEncoding;
    int nStart;     // after its mark
    int nEnd;       // where its line end starts, or the end of the bytes
};

static WCHAR Utf16Unit(const BYTE* pb, int i, LineEncoding nEncoding)
{
    return static_cast<WCHAR>(nEncoding == LINE_UTF16_LE ? pb[i] | pb[i + 1] << 8 : pb[i] << 8 | pb[i + 1]);
}

// Where the first line of the bytes read so far is, and in what encoding.
static LineSearch FindFirstLine(const BYTE* pb, int cb, FirstLine& rLine)
{
    rLine.nEncoding = LINE_8BIT;
    rLine.nStart = 0;
    rLine.nEnd = cb;
    if (cb >= 2 && pb[0] == 0xFF && pb[1] == 0xFE) {
        rLine.nEncoding = LINE_UTF16_LE;
        rLine.nStart = 2;
    } else if (cb >= 2 && pb[0] == 0xFE && pb[1] == 0xFF) {
        rLine.nEncoding = LINE_UTF16_BE;
        rLine.nStart = 2;
    } else if (cb == 1 && (pb[0] == 0xFF || pb[0] == 0xFE)) {
        return LINE_NOT_YET;
    } else {
        const BYTE* pbZero = static_cast<const BYTE*>(memchr(pb, 0, cb));
        const BYTE* pbLf = static_cast<const BYTE*>(memchr(pb, '\n', cb));
        int nZero = pbZero != NULL ? static_cast<int>(pbZero - pb) : cb;
        int nLf = pbLf != NULL ? static_cast<int>(pbLf - pb) : cb;
        if (nLf < nZero) {
            // A line of characters that all lack a zero byte (Cyrillic,
            // say) in UTF-16 LE has its first zero after its LF.
            rLine.nEnd = nLf;
            if (nLf % 2 != 0)
                return LINE_FOUND;
            if (nLf + 1 == cb)
                return LINE_FOUND_UNLESS_ZERO;
            if (pb[nLf + 1] != 0)
                return LINE_FOUND;
            rLine.nEncoding = LINE_UTF16_LE;
            return LINE_FOUND;
        }
        if (nZero == cb)
            return LINE_NOT_YET;
        rLine.nEncoding = nZero % 2 != 0 ? LINE_UTF16_LE : LINE_UTF16_BE;
    }
    for (int i = rLine.nStart; i + 1 < cb; i += 2) {
        if (Utf16Unit(pb, i, rLine.nEncoding) == L'\n') {
            rLine.nEnd = i;
            return LINE_FOUND;
        }
    }
    return LINE_NOT_YET;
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

static BOOL IsSurrogate(WCHAR wch) { return wch >= 0xD800 && wch <= 0xDFFF; }
static BOOL IsHighSurrogate(WCHAR wch) { return wch >= 0xD800 && wch <= 0xDBFF; }
static BOOL IsLowSurrogate(WCHAR wch) { return wch >= 0xDC00 && wch <= 0xDFFF; }

// A line of UTF-16 as an ANSI text; refused unless it is whole: code units
// of one byte order (without a mark, every zero on the side that order
// puts it), no U+0000, no half of a surrogate pair, and nothing the code
// page cannot hold.
static PasswordInput FromUtf16(const BYTE* pb, int cb, LineEncoding nEncoding, BOOL bMarked, CString& rLine)
{
    if (cb % 2 != 0)
        return PASSWORD_NOT_WHOLE;
    int cch = cb / 2;
    CWipedBuffer<WCHAR> wide(static_cast<size_t>(cch) + 1);
    LPWSTR pwch = wide.Get();
    const int nLowByte = nEncoding == LINE_UTF16_LE ? 0 : 1;
    for (int i = 0; i < cch; i++) {
        pwch[i] = Utf16Unit(pb, 2 * i, nEncoding);
        if (pwch[i] == 0 || (!bMarked && pb[2 * i + nLowByte] == 0))
            return PASSWORD_NOT_WHOLE;
    }
    if (cch > 0 && pwch[cch - 1] == L'\r')
        cch--;
    for (int i = 0; i < cch; i++) {
        if (IsHighSurrogate(pwch[i]) && i + 1 < cch && IsLowSurrogate(pwch[i + 1]))
            i++;
        else if (IsSurrogate(pwch[i]))
            return PASSWORD_NOT_WHOLE;
    }
    return AnsiFromWide(pwch, cch, rLine) ? PASSWORD_READ : PASSWORD_NOT_ANSI;
}

// A line from a pipe or a file, in the encoding tools send it in: UTF-16
// (with a mark, or told by its zeros, as cmd /u writes it), UTF-8 with a
// mark or bytes that are valid UTF-8 (PowerShell 7, most tools); anything
// else is the ANSI code page (Notepad's ANSI, cmd's redirection). What
// follows the line stays unread by anyone, as nothing else reads standard
// input.
static PasswordInput ReadLine(HANDLE hIn, CString& rLine)
{
    CString strBytes;       // raw, zeros and all
    char szChunk[256];
    FirstLine line = { LINE_8BIT, 0, 0 };
    for (;;) {
        DWORD cbRead = 0;
        if (!ReadFile(hIn, szChunk, sizeof(szChunk), &cbRead, NULL) || cbRead == 0)
            break;
        int nOld = strBytes.GetLength();
        LPSTR psz = strBytes.GetBuffer(nOld + static_cast<int>(cbRead));
        memcpy(psz + nOld, szChunk, cbRead);
        strBytes.ReleaseBuffer(nOld + static_cast<int>(cbRead));
        LineSearch nSearch = FindFirstLine(reinterpret_cast<const BYTE*>(static_cast<LPCSTR>(strBytes)),
                                           strBytes.GetLength(), line);
        if (nSearch == LINE_FOUND || (nSearch == LINE_FOUND_UNLESS_ZERO && !MoreToRead(hIn)))
            break;
    }
    SecureZeroMemory(szChunk, sizeof(szChunk));
    if (strBytes.IsEmpty())
        return PASSWORD_NONE_GIVEN;
    LPCSTR pch = strBytes;
    rLine.Empty();
    if (line.nEncoding != LINE_8BIT)
        return FromUtf16(reinterpret_cast<const BYTE*>(pch) + line.nStart, line.nEnd - line.nStart, line.nEncoding,
                         line.nStart > 0, rLine);
    int cb = line.nEnd;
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
    PasswordInput nResult = AskAtConsole(hIn, szPasswordPrompt, rPassword);
    if (nResult == PASSWORD_READ)
        nResult = AskAtConsole(hIn, szPasswordAgainPrompt, strConfirmed);
    if (nResult == PASSWORD_READ && strConfirmed != rPassword)
        nResult = PASSWORD_NOT_CONFIRMED;
    if (nResult != PASSWORD_READ)
        rPassword.Empty();
    return nResult;
}
