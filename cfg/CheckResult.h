#pragma once

#include "Findings.h"
#include "Json.h"

// What check found, in the order it is told.
class CCheckResult
{
public:
    CCheckResult() : m_nAdvice(ADVICE_APPLY), m_nCount(0), m_nWarnings(0), m_nFailures(0) {}

    // pszId is the finding's stable name for programs, pszValue the value
    // (or the thing) it is about, as the text line names it.
    // A finding of the logon key ends in the logon key's advice.
    void Say(LPCSTR pszId, LPCSTR pszValue, Finding nFinding, LPCSTR pszDetail = "");
    // A text with two %s: pszMore is the second.
    void SayBoth(LPCSTR pszId, LPCSTR pszValue, Finding nFinding, LPCSTR pszDetail, LPCSTR pszMore);
    // Every finding said after it gives a managed account's words (the
    // stored user name: Kestrove manages it), and the logon key's advice
    // (with the name it takes).
    void SetManaged(const CString& strUserName) { m_strManaged = strUserName; }
    void SetAdvice(LogonAdvice nAdvice, const CString& strName)
    {
        m_nAdvice = nAdvice;
        m_strAdviceName = strName;
    }

    int Failures() const { return m_nFailures; }
    int Warnings() const { return m_nWarnings; }
    void WriteLines() const;
    void WriteJson(CJson& json) const;

    // When the account's password expires: a date (YYYY-MM-DD), "never", or
    // empty when that is not known.
    CString m_strPasswordExpires;

private:
    CString m_strManaged;
    LogonAdvice m_nAdvice;
    CString m_strAdviceName;
    struct Line
    {
        LPCSTR pszId;
        LPCSTR pszValue;
        Severity nSeverity;
        CString strText;
    };
    enum { MAX_LINES = 32 };
    Line m_lines[MAX_LINES];
    int m_nCount;
    int m_nWarnings;
    int m_nFailures;
};
