#pragma once

#include <windows.h>

// 8-bit text in the system's ANSI code page, held by value.
// Buffers are wiped before they are freed, since some texts are passwords;
// memory that cannot be had ends the program (AfxAllocate), so a text is
// never silently lost.
class CString
{
public:
    CString();
    CString(LPCSTR psz);
    CString(LPCSTR pch, int nLength);
    CString(const CString& src);
    ~CString();

    CString& operator=(const CString& src);
    CString& operator=(LPCSTR psz);

    int GetLength() const { return m_nLength; }
    BOOL IsEmpty() const { return m_nLength == 0; }
    void Empty();
    operator LPCSTR() const { return m_pszData; }

    // Room for nMinLength characters plus the terminator, never NULL (memory
    // that cannot be had ends the program); ReleaseBuffer takes the new
    // length (-1: up to the first zero byte).
    LPSTR GetBuffer(int nMinLength);
    void ReleaseBuffer(int nNewLength = -1);

private:
    void Assign(LPCSTR pch, int nLength);
    void Free();

    LPSTR m_pszData;
    int m_nLength;
    int m_nCapacity;
};

bool operator==(const CString& a, LPCSTR b);
inline bool operator!=(const CString& a, LPCSTR b) { return !(a == b); }
