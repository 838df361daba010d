#include "Unicode.h"

CWideText::CWideText(const CString& str)
    : m_nLength(ConvertedLength(str)), m_buffer(m_nLength > 0 ? static_cast<size_t>(m_nLength) + 1 : 1)
{
    PWSTR pwsz = m_buffer.Get();
    pwsz[0] = 0;
    if (m_nLength > 0) {
        // The second call must give what the first counted.
        if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, str, str.GetLength(), pwsz, m_nLength) != m_nLength)
            m_nLength = -1;
        else
            pwsz[m_nLength] = 0;
    }
}

int CWideText::ConvertedLength(const CString& str)
{
    if (str.IsEmpty())
        return 0;
    int cch = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, str, str.GetLength(), NULL, 0);
    return cch > 0 ? cch : -1;
}

BOOL AnsiFromWide(LPCWSTR pwch, int cch, CString& rText)
{
    rText.Empty();
    if (cch <= 0)
        return TRUE;
    // UTF-8 as the system's code page (a Windows 10 option) holds every
    // character, and takes no question about a default one.
    BOOL bUtf8 = GetACP() == CP_UTF8;
    DWORD dwFlags = bUtf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL bDefaultUsed = FALSE;
    LPBOOL pbDefaultUsed = bUtf8 ? NULL : &bDefaultUsed;
    int cb = WideCharToMultiByte(CP_ACP, dwFlags, pwch, cch, NULL, 0, NULL, pbDefaultUsed);
    if (cb <= 0 || bDefaultUsed)
        return FALSE;
    LPSTR psz = rText.GetBuffer(cb);
    if (WideCharToMultiByte(CP_ACP, dwFlags, pwch, cch, psz, cb, NULL, pbDefaultUsed) != cb || bDefaultUsed) {
        rText.ReleaseBuffer(0);
        return FALSE;
    }
    rText.ReleaseBuffer(cb);
    return TRUE;
}
