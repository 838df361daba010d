/*
 * Turns the Unicode command line into strings in the settings' code page and routes them to one
 * command. RunKestroveCfg copies each argument, stops at the first that has no exact code-page
 * form, hands the copies to RunCommand, and then wipes and frees them. RunCommand prints the usage
 * when help is asked for. Otherwise it picks a command by its name and the number of arguments.
 */
#include "CommandLine.h"

#include "Arguments.h"
#include "Commands.h"
#include "Console.h"
#include "Report.h"
#include "../framework/base/Memory.h"
#include "../framework/base/Unicode.h"
#include "../registry/Texts.h"

static BOOL IsHelp(LPCSTR pszArg)
{
    static const char* const s_helps[] = { "/?", "-?", "-h", "/h", "--help", "help" };
    for (size_t i = 0; i < ARRAYSIZE(s_helps); i++) {
        if (_stricmp(pszArg, s_helps[i]) == 0)
            return TRUE;
    }
    return FALSE;
}

static int RunCommand(int argc, char** argv)
{
    // A help word anywhere wins. From the third argument on it counts only as an option, so "set
    // /user:x /?" prints the usage and exits with 0.
    BOOL bHelp = argc < 2 || IsHelp(argv[1]);
    for (int i = 2; i < argc; i++) {
        if ((argv[i][0] == '/' || argv[i][0] == '-') && IsHelp(argv[i]))
            bHelp = TRUE;
    }
    if (bHelp) {
        WriteOut(szUsage);
        return EXIT_DONE;
    }
    LPCSTR pszCommand = argv[1];
    if (_stricmp(pszCommand, "set") == 0)
        return RunSet(argc - 2, argv + 2);
    // show, apply, plain remove and plain check take no arguments, so "show x" falls through to
    // the usage with exit code 1.
    if (argc == 2) {
        if (_stricmp(pszCommand, "show") == 0)
            return RunShow();
        if (_stricmp(pszCommand, "apply") == 0)
            return RunApply();
        if (_stricmp(pszCommand, "remove") == 0)
            return RunRemove(0, NULL);
        if (_stricmp(pszCommand, "check") == 0)
            return RunCheck(FALSE);
    }
    if (argc == 3 && _stricmp(pszCommand, "check") == 0 && IsOption(argv[2], "json", NULL))
        return RunCheck(TRUE);
    if (_stricmp(pszCommand, "rotate") == 0)
        return RunRotate(argc - 2, argv + 2);
    if (argc > 2 && _stricmp(pszCommand, "remove") == 0)
        return RunRemove(argc - 2, argv + 2);
    // An unknown command, or a known one given the wrong arguments, gets the usage on standard
    // error.
    WriteErr(szUsage);
    return EXIT_USAGE;
}

// Of an option, its name; of anything else nothing: it may be a password
// typed by mistake.
static int ArgumentNotInCodePage(LPCWSTR pwszArg)
{
    CString strName;
    if (pwszArg[0] == L'/' || pwszArg[0] == L'-') {
        int cchName = 0;
        // The name runs up to the first ':' or the end, so "/user:…" shows only "/user".
        while (pwszArg[cchName] != 0 && pwszArg[cchName] != L':')
            cchName++;
        AnsiFromWide(pwszArg, cchName, strName);
    }
    char szText[160];
    if (!strName.IsEmpty())
        Format(szText, sizeof(szText), szOptionNotInCodePage, static_cast<LPCSTR>(strName));
    else
        Format(szText, sizeof(szText), "%s", szArgumentNotInCodePage);
    CReport report;
    report.Ended(EXIT_USAGE, szText);
    return report.ExitCode();
}

int RunKestroveCfg(int argc, LPWSTR* argv)
{
    // Every argument exactly in the code page the settings are kept in, or
    // nothing is done: "????" must never be stored for a name. The program's
    // own path is no argument: it is never read, whatever folder it lies in.
    size_t cbArgs = sizeof(char*) * (static_cast<size_t>(argc) + 1);
    // There is one slot more than argc, all zeroed. A slot left NULL after a stop is one that was
    // never copied, and the cleanup loop skips it.
    char** ppszArgs = static_cast<char**>(AfxAllocate(cbArgs));
    ZeroMemory(ppszArgs, cbArgs);
    int nExitCode = EXIT_DONE;
    for (int i = 0; i < argc; i++) {
        CString strArg;
        // strArg stays empty for argv[0], so ppszArgs[0] holds "". RunCommand reads only argv[1]
        // onwards.
        if (i > 0 && !AnsiFromWide(argv[i], lstrlenW(argv[i]), strArg)) {
            nExitCode = ArgumentNotInCodePage(argv[i]);
            break;
        }
        size_t cbArg = static_cast<size_t>(strArg.GetLength()) + 1;
        ppszArgs[i] = static_cast<char*>(AfxAllocate(cbArg));
        memcpy(ppszArgs[i], strArg, cbArg);
    }
    if (nExitCode == EXIT_DONE)
        nExitCode = RunCommand(argc, ppszArgs);
    for (int i = 0; i < argc; i++) {
        if (ppszArgs[i] != NULL)
            AfxFreeWiped(ppszArgs[i], strlen(ppszArgs[i]) + 1);
    }
    AfxFreeWiped(ppszArgs, cbArgs);
    return nExitCode;
}
