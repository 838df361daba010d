#include "String.h"

#include "Memory.h"

#include <string.h>

static char s_chEmpty = 0;

CString::CString() : m_pszData(&s_chEmpty), m_nLength(0), m_nCapacity(0)
{
}

CString::CString(LPCSTR psz) : CString()
{
    if (psz != NULL)
        Assign(psz, lstrlenA(psz));
}

CString::CString(LPCSTR pch, int nLength) : CString()
{
    Assign(pch, nLength);
}

CString::CString(const CString& src) : CString()
{
    Assign(src.m_pszData, src.m_nLength);
}

CString::~CString()
{
    Free();
}

CString& CString::operator=(const CString& src)
{
    if (this != &src)
        Assign(src.m_pszData, src.m_nLength);
    return *this;
}

CString& CString::operator=(LPCSTR psz)
{
    Assign(psz, psz != NULL ? lstrlenA(psz) : 0);
    return *this;
}

void CString::Empty()
{
    Free();
}

LPSTR CString::GetBuffer(int nMinLength)
{
    if (nMinLength < m_nLength)
        nMinLength = m_nLength;
    // Even room for the terminator alone is a buffer of its own: the shared
    // empty text is never written.
    if (nMinLength > m_nCapacity || m_pszData == &s_chEmpty) {
        LPSTR pszNew = static_cast<LPSTR>(AfxAllocate(static_cast<size_t>(nMinLength) + 1));
        memcpy(pszNew, m_pszData, m_nLength + 1);
        Free();
        m_pszData = pszNew;
        m_nCapacity = nMinLength;
    }
    return m_pszData;
}

void CString::ReleaseBuffer(int nNewLength)
{
    if (m_pszData == &s_chEmpty)
        return;
    if (nNewLength < 0 || nNewLength > m_nCapacity)
        nNewLength = static_cast<int>(strnlen(m_pszData, m_nCapacity));
    m_nLength = nNewLength;
    m_pszData[nNewLength] = 0;
}

void CString::Assign(LPCSTR pch, int nLength)
{
    if (nLength <= 0 || pch == NULL) {
        Free();
        return;
    }
    // A fresh buffer, so that pch may point into the old one.
    LPSTR pszNew = static_cast<LPSTR>(AfxAllocate(static_cast<size_t>(nLength) + 1));
    memcpy(pszNew, pch, nLength);
    pszNew[nLength] = 0;
    Free();
    m_pszData = pszNew;
    m_nLength = nLength;
    m_nCapacity = nLength;
}

void CString::Free()
{
    // Owned whenever it is not the shared empty text, a capacity of 0 included.
    if (m_pszData != &s_chEmpty)
        AfxFreeWiped(m_pszData, static_cast<size_t>(m_nCapacity) + 1);
    m_pszData = &s_chEmpty;
    m_nLength = 0;
    m_nCapacity = 0;
}

bool operator==(const CString& a, LPCSTR b)
{
    return strcmp(a, b != NULL ? b : "") == 0;
}
