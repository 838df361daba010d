#pragma once

#include "Findings.h"
#include "Json.h"

// What check found, in the order it is told.
class CCheckResult
{
public:
    CCheckResult() : m_nCount(0), m_nWarnings(0), m_nFailures(0) {}

    // pszId is the finding's stable name for programs, pszValue the value
    // (or the thing) it is about, as the text line names it.
    void Say(LPCSTR pszId, LPCSTR pszValue, Finding nFinding, LPCSTR pszDetail = "");

    int Failures() const { return m_nFailures; }
    int Warnings() const { return m_nWarnings; }
    void WriteLines() const;
    void WriteJson(CJson& json) const;

    // When the account's password expires: a date (YYYY-MM-DD), "never", or
    // empty when that is not known.
    CString m_strPasswordExpires;

private:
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
