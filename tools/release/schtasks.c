/* Stands in for Windows' schtasks in the release test's prefix: Wine's
   knows neither /Query nor /Create with /SC. As on Windows, "schtasks
   /Query /TN NAME" ends with 1 when there is no such task, 0 when there
   is; "schtasks /Create ... /TN NAME ..." makes it, also from a task
   definition, "/Create /XML FILE /TN NAME", which fails when FILE cannot
   be read. The task is a file NAME in the system folder's Tasks (Wine's is
   "tasks"), to which each /Create adds its arguments as a line, so that the
   test sees what was asked, and how often; a definition is kept beside it,
   as NAME.xml, byte for byte, since its FILE may be gone by then. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

/* Copies the file FROM to TO; FALSE when FROM cannot be read. */
static BOOL CopyDefinition(const char* pszFrom, const char* pszTo)
{
    FILE* in = fopen(pszFrom, "rb");
    if (in == NULL)
        return FALSE;
    FILE* out = fopen(pszTo, "wb");
    BOOL bOk = out != NULL;
    char buffer[4096];
    size_t cb;
    while (bOk && (cb = fread(buffer, 1, sizeof(buffer), in)) > 0)
        bOk = fwrite(buffer, 1, cb, out) == cb;
    fclose(in);
    if (out != NULL && fclose(out) != 0)
        bOk = FALSE;
    return bOk;
}

int main(int argc, char** argv)
{
    const char* pszName = NULL;
    const char* pszXml = NULL;
    for (int i = 2; i + 1 < argc; i++) {
        if (_stricmp(argv[i], "/TN") == 0)
            pszName = argv[i + 1];
        else if (_stricmp(argv[i], "/XML") == 0)
            pszXml = argv[i + 1];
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
    strncat(szPath, pszName, sizeof(szPath) - strlen(szPath) - 5);
    if (_stricmp(argv[1], "/Query") == 0) {
        if (GetFileAttributesA(szPath) != INVALID_FILE_ATTRIBUTES)
            return 0;
        fprintf(stderr, "ERROR: The system cannot find the file specified.\n");
        return 1;
    }
    if (pszXml != NULL) {
        char szDefinition[MAX_PATH];
        snprintf(szDefinition, sizeof(szDefinition), "%s.xml", szPath);
        if (!CopyDefinition(pszXml, szDefinition)) {
            fprintf(stderr, "ERROR: The system cannot find the file specified.\n");
            return 1;
        }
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
