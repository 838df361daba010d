#include "Unicode.h"

static BOOL IsUtf16(UINT nCodePage)
{
    return nCodePage == CP_UTF16LE || nCodePage == CP_UTF16BE;
}

// Text that could be typed: no U+0000, no half of a surrogate pair.
static BOOL IsWholeText(LPCWSTR pwch, int cch)
{
    for (int i = 0; i < cch; i++) {
        WCHAR wch = pwch[i];
        if (wch == 0)
            return FALSE;
        if (wch >= 0xD800 && wch <= 0xDBFF && i + 1 < cch && pwch[i + 1] >= 0xDC00 && pwch[i + 1] <= 0xDFFF)
            i++;
        else if (wch >= 0xD800 && wch <= 0xDFFF)
            return FALSE;
    }
    return TRUE;
}

CWideText::CWideText(const CString& str)
    : CWideText(reinterpret_cast<const BYTE*>(static_cast<LPCSTR>(str)), str.GetLength(), CP_ACP)
{
}

CWideText::CWideText(const BYTE* pb, int cb, UINT nCodePage)
    : m_nLength(ConvertedLength(pb, cb, nCodePage)), m_buffer(m_nLength > 0 ? static_cast<size_t>(m_nLength) + 1 : 1)
{
    PWSTR pwsz = m_buffer.Get();
    pwsz[0] = 0;
    if (m_nLength <= 0)
        return;
    const int nHigh = nCodePage == CP_UTF16BE ? 0 : 1;
    for (int i = 0; IsUtf16(nCodePage) && i < m_nLength; i++)
        pwsz[i] = static_cast<WCHAR>(pb[2 * i + nHigh] << 8 | pb[2 * i + 1 - nHigh]);
    // The second call must give what the first counted.
    if ((!IsUtf16(nCodePage)
         && MultiByteToWideChar(nCodePage, MB_ERR_INVALID_CHARS, reinterpret_cast<LPCSTR>(pb), cb, pwsz, m_nLength)
             != m_nLength)
        || !IsWholeText(pwsz, m_nLength)) {
        m_nLength = -1;
        return;
    }
    pwsz[m_nLength] = 0;
}

int CWideText::ConvertedLength(const BYTE* pb, int cb, UINT nCodePage)
{
    if (cb == 0)
        return 0;
    int cch = IsUtf16(nCodePage) ? (cb % 2 == 0 ? cb / 2 : -1)
                                 : MultiByteToWideChar(nCodePage, MB_ERR_INVALID_CHARS, reinterpret_cast<LPCSTR>(pb),
                                                       cb, NULL, 0);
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
