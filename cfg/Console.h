#pragma once

#include "../framework/base/String.h"

// Standard output and error. Texts are in the system's ANSI code page, as the
// registry holds them; a console gets them converted, a pipe or file as they
// are.
void WriteOut(LPCSTR pszText);
void WriteErr(LPCSTR pszText);
// UTF-8 on standard output, such as a JSON text: as it is to a pipe or file.
void WriteOutUtf8(LPCSTR pszText);
// Some output could not be written (a closed pipe, a full disk): the
// command then has not done all it was asked.
BOOL OutputFailed();

// printf into a buffer, always ended; the C runtime's own, not user32's.
int Format(LPSTR pszBuffer, size_t cbBuffer, LPCSTR pszFormat, ...);

// A FILETIME in UTC as its day in this computer's time, with the offset that
// held on it, YYYY-MM-DD (then " UTC" where the time zone cannot be had);
// "a day not known" for 0.
CString DayOf(ULONGLONG nWhen);
// The same with its time of day: YYYY-MM-DD HH:MM:SS.
CString LocalTimeOf(ULONGLONG nWhen);

// The text with every control character made a '?': what comes from the
// registry must not break a line of the output, or begin a new one.
CString OneLine(LPCSTR pszText);

// What reading a password from standard input ends with. The first six are
// also what one reading of piped bytes gives, from the least telling to the
// most: where no reading gives a password, the most telling is said.
enum PasswordInput
{
    PASSWORD_ENCODING_UNKNOWN,  // bytes without a mark that no rule reads as text
    PASSWORD_CONTROL,           // a control character other than tab
    PASSWORD_LINE_BREAK,        // a CR or LF before its line end
    PASSWORD_NONE_GIVEN,        // standard input ended before a password: nothing, or a mark or a line end alone
    PASSWORD_NOT_ANSI,          // characters the ANSI code page cannot hold
    PASSWORD_READ,
    PASSWORD_NOT_CONFIRMED,     // the two entries at the console differ
    PASSWORD_NOT_WHOLE,         // no text of the encoding its mark or /encoding: names: cut short, U+0000 or
                                // half a surrogate pair in it, bytes of no character, or a mark of another
    PASSWORD_READINGS_DIFFER,   // bytes without a mark that read as different passwords
    PASSWORD_TOO_LONG,          // more bytes piped than the longest password takes
    PASSWORD_ECHO_ON,           // the console's echo could not be switched off
};

// The encoding /encoding:VALUE names (utf-8, utf-16le, utf-16be, ansi, oem,
// in any letter case, or a code page's number) as a code page, CP_UTF16LE
// and CP_UTF16BE for UTF-16; FALSE for one this system cannot read exactly.
BOOL EncodingNamed(LPCSTR pszValue, UINT* pnCodePage);

// One line of standard input, without its line end; at a console it is asked
// for twice, with echo off. Piped, it is read as PasswordFromBytes reads it.
PasswordInput ReadPassword(CString& rPassword, UINT nDeclared, CString& rReadings);

// Piped bytes, their line end included, as the password in the ANSI code
// page. A byte order mark, or else nDeclared (a code page, 0 for none),
// gives the one encoding they are read in. Without either, they are read in
// each encoding they may be in: UTF-8; the ANSI code page where the console
// (nConsoleCodePage, 0 for none) has it too; UTF-16 of either byte order for
// an even number of bytes that ends in its own CR LF, or, with no line end,
// where they are no UTF-8. A reading is a password when it holds no control
// character but tab and the code page holds it; one password, or several
// that are the same, is taken; several that differ, or one in UTF-8 that the
// code page cannot hold beside another, are refused, their encodings named
// in rReadings. One line end ends the text, judged in its encoding.
PasswordInput PasswordFromBytes(const BYTE* pb, int cb, UINT nDeclared, UINT nConsoleCodePage, CString& rPassword,
                                CString& rReadings);
