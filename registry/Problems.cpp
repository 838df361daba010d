#include "Problems.h"

#include "Names.h"

BOOL Problem::Is(ProblemKind nOtherKind, LPCSTR pszOtherKey, LPCSTR pszOtherName) const
{
    return nKind == nOtherKind && pszKey == pszOtherKey && (pszOtherName == NULL || pszName == pszOtherName);
}

BOOL Problem::NeedsSetUp() const
{
    return nKind == PROBLEM_KEY_MISSING || nKind == PROBLEM_ENTRY_CUT_OFF || Is(PROBLEM_VALUE_UNREADABLE, szSettingsKey);
}

BOOL Problem::LeavesNoLogon() const
{
    return nKind == PROBLEM_SECRET_NOT_STORED || Is(PROBLEM_VALUE_NOT_WRITTEN, szLogonKey, szValueUserName);
}

BOOL CProblems::AnyLeavesNoLogon() const
{
    for (int i = 0; i < m_nCount; i++) {
        if (m_problems[i].LeavesNoLogon())
            return TRUE;
    }
    return FALSE;
}

void CProblems::AddFailed(ProblemKind nKind, LPCSTR pszKey, LPCSTR pszName, LONG lError)
{
    if (lError == ERROR_SUCCESS || m_nCount == MAX_PROBLEMS)
        return;
    Problem& problem = m_problems[m_nCount++];
    problem.nKind = nKind;
    problem.pszKey = pszKey;
    problem.pszName = pszName;
    problem.lError = lError;
}

void CProblems::AddUnlessGone(ProblemKind nKind, LPCSTR pszKey, LPCSTR pszName, LONG lError)
{
    if (lError != ERROR_FILE_NOT_FOUND)
        AddFailed(nKind, pszKey, pszName, lError);
}
