#include "Console.h"

#include "../framework/base/Holders.h"
#include "../framework/base/Unicode.h"
#include "../framework/base/WholeNumber.h"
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

// The encodings /encoding: names. Bytes without a mark are read in each of
// the first four they may be in, and a reading is told by its name.
static const struct
{
    LPCSTR pszName;
    UINT nCodePage;     // CP_ACP, CP_OEMCP: the system's
} s_encodings[] = {
    { "utf-8", CP_UTF8 }, { "ansi", CP_ACP }, { "utf-16le", CP_UTF16LE }, { "utf-16be", CP_UTF16BE },
    { "oem", CP_OEMCP },
};

static UINT CodePageOf(size_t i)
{
    UINT nCodePage = s_encodings[i].nCodePage;
    return nCodePage == CP_ACP ? GetACP() : nCodePage == CP_OEMCP ? GetOEMCP() : nCodePage;
}

BOOL EncodingNamed(LPCSTR pszValue, UINT* pnCodePage)
{
    for (size_t i = 0; i < ARRAYSIZE(s_encodings); i++) {
        if (_stricmp(pszValue, s_encodings[i].pszName) == 0) {
            *pnCodePage = CodePageOf(i);
            return TRUE;
        }
    }
    int nNumber = 0;
    LPCSTR pszEnd = pszValue;
    if (*pszValue < '0' || *pszValue > '9' || ParseWholeNumber(pszValue, &nNumber, &pszEnd) != WHOLE_NUMBER
        || *pszEnd != 0 || nNumber <= CP_THREAD_ACP)
        return FALSE;
    *pnCodePage = static_cast<UINT>(nNumber);
    // Not every code page the system knows is read exactly: UTF-7 and the
    // ISO 2022 ones take no MB_ERR_INVALID_CHARS.
    return CWideText(reinterpret_cast<const BYTE*>("ab"), 2, *pnCodePage).IsValid();
}

// The encoding a byte order mark names, and the mark's length; 0 for none.
static UINT MarkedEncoding(const BYTE* pb, int cb, int* pcbMark)
{
    static const struct
    {
        BYTE mark[3];
        int cbMark;
        UINT nCodePage;
    } s_marks[] = {
        { { 0xEF, 0xBB, 0xBF }, 3, CP_UTF8 }, { { 0xFF, 0xFE }, 2, CP_UTF16LE }, { { 0xFE, 0xFF }, 2, CP_UTF16BE },
    };
    for (size_t i = 0; i < ARRAYSIZE(s_marks); i++) {
        *pcbMark = s_marks[i].cbMark;
        if (cb >= *pcbMark && memcmp(pb, s_marks[i].mark, *pcbMark) == 0)
            return s_marks[i].nCodePage;
    }
    *pcbMark = 0;
    return 0;
}

// The UTF-16 unit at pb.
static WCHAR UnitAt(const BYTE* pb, BOOL bBigEndian)
{
    return static_cast<WCHAR>(bBigEndian ? pb[0] << 8 | pb[1] : pb[0] | pb[1] << 8);
}

// One reading: the bytes in that code page, without one line end, as the
// password in the ANSI code page.
static PasswordInput ReadAs(UINT nCodePage, const BYTE* pb, int cb, CString& rPassword)
{
    rPassword.Empty();
    CWideText text(pb, cb, nCodePage);
    if (!text.IsValid())
        return PASSWORD_ENCODING_UNKNOWN;
    LPCWSTR pwch = text.Get();
    int cch = text.GetLength();
    if (cch >= 2 && pwch[cch - 2] == L'\r' && pwch[cch - 1] == L'\n')
        cch -= 2;
    else if (cch >= 1 && IsLineEnd(pwch[cch - 1]))
        cch--;
    // The setup window cannot enter a control character but tab: no line
    // end within the password either.
    PasswordInput nResult = cch == 0 ? PASSWORD_NONE_GIVEN : PASSWORD_READ;
    for (int i = 0; i < cch; i++) {
        PasswordInput nBad = IsLineEnd(pwch[i]) ? PASSWORD_LINE_BREAK : PASSWORD_CONTROL;
        if (pwch[i] < L' ' && pwch[i] != L'\t' && nBad < nResult)
            nResult = nBad;
    }
    if (nResult == PASSWORD_READ && !AnsiFromWide(pwch, cch, rPassword))
        nResult = PASSWORD_NOT_ANSI;
    return nResult;
}

PasswordInput PasswordFromBytes(const BYTE* pb, int cb, UINT nDeclared, UINT nConsoleCodePage, CString& rPassword,
                                CString& rReadings)
{
    rPassword.Empty();
    rReadings.Empty();
    int cbMark = 0;
    const UINT nMarked = MarkedEncoding(pb, cb, &cbMark);
    if (nMarked != 0 && nDeclared != 0 && nMarked != nDeclared)
        return PASSWORD_NOT_WHOLE;
    if (nMarked != 0 || nDeclared != 0) {
        PasswordInput nResult = ReadAs(nMarked != 0 ? nMarked : nDeclared, pb + cbMark, cb - cbMark, rPassword);
        return nResult == PASSWORD_ENCODING_UNKNOWN ? PASSWORD_NOT_WHOLE : nResult;
    }
    PasswordInput nTold = PASSWORD_ENCODING_UNKNOWN;   // where no reading stands
    PasswordInput nFirst = PASSWORD_ENCODING_UNKNOWN;  // of the first that stands
    BOOL bUtf8Stands = FALSE, bDiffer = FALSE;
    char szReadings[40] = "";
    for (size_t i = 0; i < 4; i++) {
        const UINT nCodePage = CodePageOf(i);
        const BOOL bBigEndian = nCodePage == CP_UTF16BE;
        // cmd writes its echo and its redirections in the console's code
        // page, Notepad's ANSI is the system's: only where they are the same
        // is the system's a reading. UTF-16 without a mark ends in its own
        // CR LF, as cmd /u writes it; with no line end at all it may be meant
        // only where the bytes are no UTF-8, or ASCII sent so would read as
        // CJK.
        BOOL bMay = i == 0 || (i == 1 && nCodePage != CP_UTF8 && (nConsoleCodePage == 0 || nConsoleCodePage == nCodePage));
        if (i >= 2 && cb >= 2 && cb % 2 == 0) {
            // A line end of either byte order, or 8-bit, is one.
            const BOOL bNoLineEnd = !IsLineEnd(pb[cb - 1]) && !IsLineEnd(UnitAt(pb + cb - 2, FALSE));
            bMay = (cb >= 4 && UnitAt(pb + cb - 4, bBigEndian) == L'\r' && UnitAt(pb + cb - 2, bBigEndian) == L'\n')
                || (bNoLineEnd && !bUtf8Stands);
        }
        if (!bMay)
            continue;
        CString strReading;
        const PasswordInput nResult = ReadAs(nCodePage, pb, cb, strReading);
        // UTF-8 that the code page cannot hold may still be what was sent:
        // no other reading is taken in its place.
        const BOOL bStands = nResult == PASSWORD_READ || (nResult == PASSWORD_NOT_ANSI && nCodePage == CP_UTF8);
        if (!bStands) {
            if (nResult > nTold)
                nTold = nResult;
            continue;
        }
        bUtf8Stands = bUtf8Stands || nCodePage == CP_UTF8;
        if (szReadings[0] != 0)
            strcat(szReadings, ", ");
        strcat(szReadings, s_encodings[i].pszName);
        if (nFirst == PASSWORD_ENCODING_UNKNOWN) {
            nFirst = nResult;
            rPassword = strReading;
        } else if (nResult != PASSWORD_READ || nFirst != PASSWORD_READ || strReading != rPassword) {
            bDiffer = TRUE;
        }
    }
    if (bDiffer || nFirst != PASSWORD_READ)
        rPassword.Empty();
    rReadings = szReadings;
    return bDiffer ? PASSWORD_READINGS_DIFFER : nFirst != PASSWORD_ENCODING_UNKNOWN ? nFirst : nTold;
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

// Whether the bytes end in a line end, judged in the encoding their mark or
// /encoding: names; without either, an 8-bit one or UTF-16's CR LF.
static BOOL EndsInLineEnd(const BYTE* pb, int cb, UINT nDeclared)
{
    int cbMark = 0;
    UINT nCodePage = MarkedEncoding(pb, cb, &cbMark);
    if (nCodePage == 0)
        nCodePage = nDeclared;
    if (nCodePage == CP_UTF16LE || nCodePage == CP_UTF16BE)
        return cb - cbMark >= 2 && (cb - cbMark) % 2 == 0 && IsLineEnd(UnitAt(pb + cb - 2, nCodePage == CP_UTF16BE));
    return cb > 0 && (IsLineEnd(pb[cb - 1]) || (nCodePage == 0 && cb >= 4 && memcmp(pb + cb - 4, "\r\0\n\0", 4) == 0));
}

// A password from a pipe or a file: its bytes to their end, unless the
// writer keeps its pipe open after a line end (waiting for the program to
// end, say); nothing waiting then is their end. Nothing else reads standard
// input. More bytes than any password the secret holds are not read on.
static PasswordInput ReadPiped(HANDLE hIn, UINT nDeclared, CString& rPassword, CString& rReadings)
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
        if (strBytes.GetLength() > cbMost || (EndsInLineEnd(pb, strBytes.GetLength(), nDeclared) && !MoreToRead(hIn)))
            break;
    }
    SecureZeroMemory(szChunk, sizeof(szChunk));
    rPassword.Empty();
    if (strBytes.IsEmpty())
        return PASSWORD_NONE_GIVEN;
    if (strBytes.GetLength() > cbMost)
        return PASSWORD_TOO_LONG;
    return PasswordFromBytes(reinterpret_cast<const BYTE*>(static_cast<LPCSTR>(strBytes)), strBytes.GetLength(),
                             nDeclared, GetConsoleCP(), rPassword, rReadings);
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

PasswordInput ReadPassword(CString& rPassword, UINT nDeclared, CString& rReadings)
{
    HANDLE hIn = GetStdHandle(STD_INPUT_HANDLE);
    DWORD dwMode = 0;
    if (!g_registryApi.pfnGetConsoleMode(hIn, &dwMode))
        return ReadPiped(hIn, nDeclared, rPassword, rReadings);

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
