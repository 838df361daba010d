/* Stands in for Windows' schtasks in the release test's prefix: Wine's
   knows neither /Query nor /Create with /SC. As on Windows, "schtasks
   /Query /TN NAME" ends with 1 when there is no such task, 0 when there
   is; "schtasks /Create ... /TN NAME ..." makes it. The task is a file
   NAME in the system folder's Tasks (Wine's is "tasks"), to which each
   /Create adds its arguments as a line, so that the test sees what was
   asked, and how often. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

int main(int argc, char** argv)
{
    const char* pszName = NULL;
    for (int i = 2; i + 1 < argc; i++) {
        if (_stricmp(argv[i], "/TN") == 0)
            pszName = argv[i + 1];
    }
    if (argc < 2 || pszName == NULL || (_stricmp(argv[1], "/Query") != 0 && _stricmp(argv[1], "/Create") != 0)) {
        fprintf(stderr, "schtasks: only /Query and /Create with /TN stand in here\n");
        return 1;
    }
    char szPath[MAX_PATH];
    GetSystemDirectoryA(szPath, sizeof(szPath));
    strcat(szPath, "\\Tasks");
    CreateDirectoryA(szPath, NULL);
    strcat(szPath, "\\");
    strncat(szPath, pszName, sizeof(szPath) - strlen(szPath) - 1);
    if (_stricmp(argv[1], "/Query") == 0) {
        if (GetFileAttributesA(szPath) != INVALID_FILE_ATTRIBUTES)
            return 0;
        fprintf(stderr, "ERROR: The system cannot find the file specified.\n");
        return 1;
    }
    FILE* f = fopen(szPath, "a");
    if (f == NULL) {
        fprintf(stderr, "ERROR: Access is denied.\n");
        return 1;
    }
    for (int i = 1; i < argc; i++)
        fprintf(f, i + 1 < argc ? "%s|" : "%s\n", argv[i]);
    fclose(f);
    printf("SUCCESS: The scheduled task \"%s\" has successfully been created.\n", pszName);
    return 0;
}
