#pragma once

#include "../framework/base/String.h"
#include "../registry/Problems.h"

// The exit codes, the same for every command.
enum ExitCode
{
    EXIT_DONE = 0,
    EXIT_USAGE = 1,             // an unknown command or option, or an entry refused
    EXIT_NOT_SET_UP = 2,        // no settings key, or no user name in it
    EXIT_ACCESS_DENIED = 3,     // not elevated, or the keys' permissions forbid it
    EXIT_FAILED = 4,            // any other failure
    EXIT_CHECK_FAILED = 5,      // the credentials were refused, or check found what stops the logon
};

// Reports each failure on standard error as it comes; the first decides the
// exit code. A quiet report writes nothing and keeps the first sentence, for
// an answer that carries it itself (check /json).
class CReport
{
public:
    explicit CReport(BOOL bQuiet = FALSE) : m_nExitCode(EXIT_DONE), m_bQuiet(bQuiet) {}

    // "kestrovecfg: WHAT: the system's words"
    void Failed(LPCSTR pszWhat, LONG lError);
    // The problem in kestrovecfg's words, PSZAFTER after them; not set up is
    // said as the run window says it, with its own exit code.
    void Failed(const Problem& problem, LPCSTR pszAfter = "");
    void FailedAll(const CProblems& problems);
    // "kestrovecfg: TEXT"
    void Ended(int nExitCode, LPCSTR pszText);
    int ExitCode() const { return m_nExitCode; }
    // The first sentence said, without "kestrovecfg: "; empty for none.
    const CString& FirstSentence() const { return m_strFirst; }

private:
    void Say(int nExitCode, LPCSTR pszText);

    int m_nExitCode;
    BOOL m_bQuiet;
    CString m_strFirst;
};
