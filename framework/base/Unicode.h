#pragma once

#include "Holders.h"
#include "String.h"

// Texts between the ANSI code page, in which the settings are kept, and
// UTF-16, in which Windows takes and gives them: converted exactly or not at
// all, never with a character put in for another.

// Windows' numbers for UTF-16 of each byte order, which MultiByteToWideChar
// does not read.
const UINT CP_UTF16LE = 1200;
const UINT CP_UTF16BE = 1201;

// A text as UTF-16, ended by a zero; wiped when it goes, since it may be the
// password.
class CWideText
{
public:
    // An ANSI text.
    explicit CWideText(const CString& str);
    // Bytes in a code page, CP_UTF16LE or CP_UTF16BE.
    CWideText(const BYTE* pb, int cb, UINT nCodePage);
    // FALSE when the text does not convert exactly (bytes that are no text
    // of the code page, half a surrogate pair, U+0000): it must not be used
    // changed.
    BOOL IsValid() const { return m_nLength >= 0; }
    int GetLength() const { return m_nLength; }
    PWSTR Get() const { return m_buffer.Get(); }

private:
    static int ConvertedLength(const BYTE* pb, int cb, UINT nCodePage);
    int m_nLength;      // -1: did not convert
    CWipedBuffer<WCHAR> m_buffer;
};

// UTF-16 as an ANSI text: FALSE, and rText empty, when the code page cannot
// hold one of its characters (or cch characters are no valid UTF-16).
BOOL AnsiFromWide(LPCWSTR pwch, int cch, CString& rText);
