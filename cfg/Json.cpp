#include "Json.h"

#include "../framework/base/Holders.h"

#include <stdio.h>
#include <string.h>

void CJson::Raw(LPCSTR psz, int cb)
{
    if (cb < 0)
        cb = static_cast<int>(strlen(psz));
    int nOld = m_strText.GetLength();
    LPSTR pszText = m_strText.GetBuffer(nOld + cb);
    memcpy(pszText + nOld, psz, cb);
    m_strText.ReleaseBuffer(nOld + cb);
}

void CJson::Separate()
{
    if (!m_bFirst)
        Raw(",");
    m_bFirst = FALSE;
}

void CJson::Key(LPCSTR pszKey)
{
    Separate();
    Raw("\"");
    Raw(pszKey);
    Raw("\":");
}

// Quotes, backslashes and control characters escaped; everything else as
// UTF-8.
void CJson::Quoted(LPCWSTR pwch, int cch)
{
    Raw("\"");
    for (int i = 0; i < cch; i++) {
        WCHAR wch = pwch[i];
        if (wch == L'"' || wch == L'\\') {
            char sz[3] = { '\\', static_cast<char>(wch), 0 };
            Raw(sz);
        } else if (wch < 0x20 || wch == 0x7F) {
            char sz[8];
            _snprintf(sz, sizeof(sz), "\\u%04x", static_cast<unsigned>(wch));
            Raw(sz, 6);
        } else {
            // A surrogate pair is converted together.
            int cchChar = IS_HIGH_SURROGATE(wch) && i + 1 < cch && IS_LOW_SURROGATE(pwch[i + 1]) ? 2 : 1;
            char szUtf8[8];
            int cb = WideCharToMultiByte(CP_UTF8, 0, pwch + i, cchChar, szUtf8, sizeof(szUtf8), NULL, NULL);
            if (cb > 0)
                Raw(szUtf8, cb);
            i += cchChar - 1;
        }
    }
    Raw("\"");
}

void CJson::String(LPCSTR pszKey, LPCSTR pszAnsi)
{
    Key(pszKey);
    if (pszAnsi == NULL) {
        Raw("null");
        return;
    }
    int cb = lstrlenA(pszAnsi);
    int cch = cb > 0 ? MultiByteToWideChar(CP_ACP, 0, pszAnsi, cb, NULL, 0) : 0;
    CWipedBuffer<WCHAR> wide(static_cast<size_t>(cch) + 1);
    if (cch > 0)
        cch = MultiByteToWideChar(CP_ACP, 0, pszAnsi, cb, wide.Get(), cch);
    Quoted(wide.Get(), cch > 0 ? cch : 0);
}

void CJson::WideString(LPCSTR pszKey, LPCWSTR pwsz)
{
    Key(pszKey);
    if (pwsz == NULL)
        Raw("null");
    else
        Quoted(pwsz, lstrlenW(pwsz));
}

void CJson::Number(LPCSTR pszKey, int n)
{
    Key(pszKey);
    char sz[16];
    _snprintf(sz, sizeof(sz), "%d", n);
    sz[sizeof(sz) - 1] = 0;
    Raw(sz);
}

void CJson::Boolean(LPCSTR pszKey, BOOL b)
{
    Key(pszKey);
    Raw(b ? "true" : "false");
}
