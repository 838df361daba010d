// kestrovecfg: Kestrove's settings from the command line, for scripts and
// fleets. No windows; the same settings key, rules and texts as kestrove.exe.

#include "CommandLine.h"
#include "Console.h"
#include "Report.h"
#include "../framework/base/Memory.h"
#include "../registry/Texts.h"


// Nothing is stored or applied half-read: the command ends, and says why.
static void OnOutOfMemory()
{
    WriteErr("kestrovecfg: ");
    WriteErr(szOutOfMemory);
    WriteErr("\r\n");
    ExitProcess(EXIT_FAILED);
}

// The arguments as the Unicode command line holds them: the C runtime
// parses it by the rules of CommandLineToArgvW, without loading the shell.
int wmain(int argc, wchar_t** argv)
{
    AfxSetOutOfMemoryHandler(OnOutOfMemory);
    int nExitCode = RunKestroveCfg(argc, argv);
    // What could not be written was not said: the command did not all it should.
    if (nExitCode == EXIT_DONE && OutputFailed())
        nExitCode = EXIT_FAILED;
    return nExitCode;
}
