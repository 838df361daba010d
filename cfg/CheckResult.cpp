#include "CheckResult.h"

#include "Console.h"

void CCheckResult::Say(LPCSTR pszId, LPCSTR pszValue, Finding nFinding, LPCSTR pszDetail)
{
    SayBoth(pszId, pszValue, nFinding, pszDetail, pszDetail);
}

void CCheckResult::SayBoth(LPCSTR pszId, LPCSTR pszValue, Finding nFinding, LPCSTR pszDetail, LPCSTR pszMore)
{
    const FindingText* pFinding = FindingOf(nFinding);
    if (pFinding == NULL || m_nCount == MAX_LINES)
        return;
    LPCSTR pszText = pFinding->pszText;
    const ManagedWords* pManaged = m_strManaged.IsEmpty() ? NULL : ManagedWordsOf(nFinding);
    if (pManaged != NULL) {
        pszText = pManaged->pszText;
        if (pManaged->bUserName)
            pszDetail = pszMore = m_strManaged;
    }
    char szText[1024];
    int cch = Format(szText, sizeof(szText), pszText, pszDetail, pszMore);
    Line& line = m_lines[m_nCount++];
    line.pszId = pszId;
    line.pszValue = pszValue;
    line.nSeverity = pFinding->nSeverity;
    if (EndsInLogonAdvice(nFinding)) {
        Format(szText + cch, sizeof(szText) - cch, g_logonAdvice[m_nAdvice], static_cast<LPCSTR>(m_strAdviceName));
        // What Windows' own kiosk wrote logs its account on: only a warning.
        if (m_nAdvice == ADVICE_KIOSK && line.nSeverity == SEVERITY_FAIL)
            line.nSeverity = SEVERITY_WARN;
    }
    line.strText = OneLine(szText);
    if (line.nSeverity == SEVERITY_WARN)
        m_nWarnings++;
    else if (line.nSeverity == SEVERITY_FAIL)
        m_nFailures++;
}

// "fail AutoAdminLogon: is not the text 1: ...", a line each, and the sum.
void CCheckResult::WriteLines() const
{
    for (int i = 0; i < m_nCount; i++) {
        WriteOut(g_severityWords[m_lines[i].nSeverity]);
        WriteOut(" ");
        WriteOut(m_lines[i].pszValue);
        WriteOut(": ");
        WriteOut(m_lines[i].strText);
        WriteOut("\r\n");
    }
    char szSummary[200];
    if (m_nFailures > 0)
        Format(szSummary, sizeof(szSummary), szSummaryFailed, m_nFailures, m_nWarnings);
    else
        Format(szSummary, sizeof(szSummary), szSummaryLogsOn, m_nWarnings);
    WriteOut(szSummary);
    WriteOut("\r\n");
}

void CCheckResult::WriteJson(CJson& json) const
{
    json.BeginArray("findings");
    for (int i = 0; i < m_nCount; i++) {
        json.BeginElement();
        json.String("id", m_lines[i].pszId);
        json.String("severity", g_severityWords[m_lines[i].nSeverity]);
        json.String("value", m_lines[i].pszValue);
        json.String("text", m_lines[i].strText);
        json.EndObject();
    }
    json.EndArray();
    json.Number("failed", m_nFailures);
    json.Number("warnings", m_nWarnings);
    json.String("passwordExpires", m_strPasswordExpires.IsEmpty() ? NULL : static_cast<LPCSTR>(m_strPasswordExpires));
}
