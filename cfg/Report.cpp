#include "Report.h"

#include "Console.h"
#include "../framework/base/ErrorText.h"
#include "../registry/Texts.h"

void CReport::Say(int nExitCode, LPCSTR pszText)
{
    if (m_nExitCode == EXIT_DONE) {
        m_nExitCode = nExitCode;
        m_strFirst = pszText;
    }
    if (m_bQuiet)
        return;
    WriteErr("kestrovecfg: ");
    WriteErr(pszText);
    WriteErr("\r\n");
}

void CReport::Failed(LPCSTR pszWhat, LONG lError)
{
    CString strText = SystemErrorText(lError);
    char szText[1200];
    Format(szText, sizeof(szText), "%s: %s", pszWhat, static_cast<LPCSTR>(strText));
    Say(lError == ERROR_ACCESS_DENIED ? EXIT_ACCESS_DENIED : EXIT_FAILED, szText);
}

void CReport::Ended(int nExitCode, LPCSTR pszText)
{
    Say(nExitCode, pszText);
}

void CReport::Failed(const Problem& problem, LPCSTR pszAfter)
{
    // Not set up, or to be set up again: the run window's words, and its own
    // exit code.
    if (problem.NeedsSetUp()) {
        Ended(EXIT_NOT_SET_UP, SettingsReadText(problem));
        return;
    }
    char szWhat[640] = "";
    int cch = Format(szWhat, sizeof(szWhat), ProblemWords(problem), problem.Subject());
    Format(szWhat + cch, sizeof(szWhat) - cch, "%s", pszAfter);
    LPCSTR pszPlain = PlainErrorWords(problem);
    if (pszPlain == NULL) {
        Failed(szWhat, problem.lError);
        return;
    }
    char szText[1200];
    Format(szText, sizeof(szText), "%s: %s", szWhat, pszPlain);
    Say(problem.lError == ERROR_ACCESS_DENIED ? EXIT_ACCESS_DENIED : EXIT_FAILED, szText);
}

void CReport::FailedAll(const CProblems& problems)
{
    for (int i = 0; i < problems.GetCount(); i++)
        Failed(problems[i]);
}
