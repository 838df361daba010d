#pragma once

// Where the programs under test are. By default the ones this build made,
// whose Unix paths are compiled in as KESTROVE_EXE and KESTROVECFG_EXE; when
// an environment variable of the same name holds a Windows path, that file,
// so that a signed release or an installed copy passes the same tests.

#include <windows.h>

#include <string>

// A Unix path as Windows sees it under Wine.
inline std::string WindowsPath(const char* unixPath)
{
    std::string path = std::string("Z:") + unixPath;
    for (char& c : path) {
        if (c == '/')
            c = '\\';
    }
    return path;
}

inline std::string ProgramPath(const char* variable, const char* builtPath)
{
    char szPath[MAX_PATH];
    DWORD cch = GetEnvironmentVariableA(variable, szPath, sizeof(szPath));
    if (cch > 0 && cch < sizeof(szPath))
        return szPath;
    return WindowsPath(builtPath);
}

inline std::string KestrovePath() { return ProgramPath("KESTROVE_EXE", KESTROVE_EXE); }
inline std::string KestroveCfgPath() { return ProgramPath("KESTROVECFG_EXE", KESTROVECFG_EXE); }
