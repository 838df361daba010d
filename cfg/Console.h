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

// A FILETIME in UTC as its day in this computer's time, YYYY-MM-DD; "a day
// not known" for 0.
CString DayOf(ULONGLONG nWhen);
// The same with its time of day: YYYY-MM-DD HH:MM:SS.
CString LocalTimeOf(ULONGLONG nWhen);

// The text with every control character made a '?': what comes from the
// registry must not break a line of the output, or begin a new one.
CString OneLine(LPCSTR pszText);

enum PasswordInput
{
    PASSWORD_READ,
    PASSWORD_NONE_GIVEN,        // standard input ended before a line began
    PASSWORD_NOT_CONFIRMED,     // the two entries at the console differ
    PASSWORD_NOT_ANSI,          // characters the ANSI code page cannot hold
    PASSWORD_NOT_WHOLE,         // piped bytes that are no whole text: UTF-16 cut short, of neither byte
                                // order, with U+0000 or half a surrogate pair; UTF-8 after its mark that is none
    PASSWORD_ECHO_ON,           // the console's echo could not be switched off
};

// One line of standard input, without its line end; at a console it is asked
// for twice, with echo off. Piped, it is read in the encoding it comes in:
// UTF-16 (told by a byte order mark or by its zero bytes), UTF-8, or the
// ANSI code page.
PasswordInput ReadPassword(CString& rPassword);
