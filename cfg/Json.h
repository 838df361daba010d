#pragma once

#include "../framework/base/String.h"

// One JSON text, built as UTF-8: the ANSI texts of the settings and the
// registry converted, every string escaped as JSON requires.
class CJson
{
public:
    CJson() : m_bFirst(TRUE) {}

    void BeginObject() { Raw("{"); m_bFirst = TRUE; }
    void EndObject() { Raw("}"); m_bFirst = FALSE; }
    void BeginArray(LPCSTR pszKey) { Key(pszKey); Raw("["); m_bFirst = TRUE; }
    void EndArray() { Raw("]"); m_bFirst = FALSE; }
    // In an array: begins the next element's object.
    void BeginElement() { Separate(); BeginObject(); }
    // Begins the object that is pszKey's value.
    void BeginMember(LPCSTR pszKey) { Key(pszKey); BeginObject(); }

    void String(LPCSTR pszKey, LPCSTR pszAnsi);         // NULL: null
    void WideString(LPCSTR pszKey, LPCWSTR pwsz);       // NULL: null
    void Number(LPCSTR pszKey, int n);
    void Boolean(LPCSTR pszKey, BOOL b);

    // The text, UTF-8.
    const CString& Text() const { return m_strText; }

private:
    void Separate();
    void Key(LPCSTR pszKey);
    void Raw(LPCSTR psz, int cb = -1);
    void Quoted(LPCWSTR pwch, int cch);

    CString m_strText;
    BOOL m_bFirst;      // nothing yet in the object or array begun last
};
