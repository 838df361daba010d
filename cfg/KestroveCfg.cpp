// kestrovecfg: Kestrove's settings from the command line, for scripts and
// fleets. No windows; the same settings key, rules and texts as kestrove.exe.

#include "Commands.h"
#include "Console.h"
#include "../framework/base/Memory.h"

#include <string.h>

static BOOL IsHelp(LPCSTR pszArg)
{
    static const char* const s_helps[] = { "/?", "-?", "-h", "/h", "--help", "help" };
    for (size_t i = 0; i < ARRAYSIZE(s_helps); i++) {
        if (_stricmp(pszArg, s_helps[i]) == 0)
            return TRUE;
    }
    return FALSE;
}

// Nothing is stored or applied half-read: the command ends, and says why.
static void OnOutOfMemory()
{
    WriteErr("kestrovecfg: out of memory\r\n");
    ExitProcess(EXIT_FAILED);
}

static int RunCommand(int argc, char** argv)
{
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
    if (argc == 2) {
        if (_stricmp(pszCommand, "show") == 0)
            return RunShow();
        if (_stricmp(pszCommand, "apply") == 0)
            return RunApply();
        if (_stricmp(pszCommand, "remove") == 0)
            return RunRemove();
        if (_stricmp(pszCommand, "check") == 0)
            return RunCheck();
    }
    WriteErr(szUsage);
    return EXIT_USAGE;
}

int main(int argc, char** argv)
{
    AfxSetOutOfMemoryHandler(OnOutOfMemory);
    int nExitCode = RunCommand(argc, argv);
    // What could not be written was not said: the command did not all it should.
    if (nExitCode == EXIT_DONE && OutputFailed())
        nExitCode = EXIT_FAILED;
    return nExitCode;
}
