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

enum PasswordInput
{
    PASSWORD_READ,
    PASSWORD_NONE_GIVEN,        // standard input ended before a password: nothing, or a mark or a line end alone
    PASSWORD_NOT_CONFIRMED,     // the two entries at the console differ
    PASSWORD_NOT_ANSI,          // characters the ANSI code page cannot hold
    PASSWORD_NOT_WHOLE,         // not what its byte order mark says: UTF-16 cut short, U+0000 or half a
                                // surrogate pair in it, or bytes after UTF-8's mark that are no UTF-8
    PASSWORD_ENCODING_UNKNOWN,  // bytes without a mark that no rule reads for certain
    PASSWORD_LINE_BREAK,        // a CR or LF before its line end
    PASSWORD_TOO_LONG,          // more bytes piped than the longest password takes
    PASSWORD_ECHO_ON,           // the console's echo could not be switched off
};

// One line of standard input, without its line end; at a console it is asked
// for twice, with echo off. Piped, it is read in the encoding it comes in
// (PasswordFromBytes).
PasswordInput ReadPassword(CString& rPassword);

// Piped bytes, their line end included, as the password in the ANSI code
// page: UTF-8 or UTF-16 after a byte order mark; without one, bytes with no
// zero are UTF-8 when valid, else the ANSI code page's when the console
// (nConsoleCodePage, 0 for none) has that code page too; bytes with a zero
// are UTF-16 only when they are an even number ending in UTF-16's CR or LF,
// which tells the byte order. One line end (CR LF, LF or CR) ends it.
PasswordInput PasswordFromBytes(const BYTE* pb, int cb, UINT nConsoleCodePage, CString& rPassword);
