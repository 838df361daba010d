/* Starts a program as Ansible's win_command does on a Windows host, for the
   release test's play under Wine: the command line given second, with this
   program's standard input, output and error. Writes the program's whole
   exit code into the file named first: the Unix exit code of a Wine
   process keeps only its low byte (msiexec's 3010 arrives as 194). A
   program that cannot be started is told on standard error, with 2, as
   win_command tells it. */
#include <stdio.h>
#include <windows.h>

static HANDLE Inheritable(DWORD dwWhich)
{
    HANDLE hStd = GetStdHandle(dwWhich);
    SetHandleInformation(hStd, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    return hStd;
}

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: run EXIT-CODE-FILE COMMAND-LINE\n");
        return 2;
    }
    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof(startup));
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = Inheritable(STD_INPUT_HANDLE);
    startup.hStdOutput = Inheritable(STD_OUTPUT_HANDLE);
    startup.hStdError = Inheritable(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process;
    DWORD dwExitCode = 2;
    if (CreateProcessW(NULL, argv[2], NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process)) {
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &dwExitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    } else {
        fprintf(stderr, "%ls could not be started: error %lu\n", argv[2], GetLastError());
    }
    FILE* pFile = _wfopen(argv[1], L"w");
    if (pFile == NULL)
        return 2;
    fprintf(pFile, "%lu\n", dwExitCode);
    fclose(pFile);
    return 0;
}
