/* Stands in for Windows PowerShell in the release test's prefix, for the
   three scripts the fleet's roads give it. Wine's powershell prints nothing,
   and Wine keeps no rights of a file: this does what each script does to
   the folders for real, under Wine, and answers with the owner and the
   entries Windows reads back, by SID.

   - The start-up script's (its folder in %STAGE%): makes the staging folder
     only where none is (else ends with 1 and prints nothing), then prints
     its owner, "Protected" when it inherits nothing, and its entries.
   - The playbook's look (the staging folder's name in %Name%): the 64-bit
     Program Files of this process's environment, its volume's file system,
     its owner and entries as Windows has them, and the staging folder in it,
     as JSON ({"changed": ..., "result": ...}, as win_powershell registers).
   - The playbook's make (the folder in %Stage%): deletes the folder of an
     earlier run, what is in it first, and makes it new where none is.

   KESTROVE_ACL picks what Windows would read back where the script must
   refuse: "users", the staging folder with Program Files' entry of Users
   and not protected; "inherits", not protected; "owner", a user its
   owner; "parent-owner", a Program Files that a user made and owns. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

#define SYSTEM L"S-1-5-18"
#define ADMINISTRATORS L"S-1-5-32-544"
#define USERS L"S-1-5-32-545"
#define TRUSTED_INSTALLER L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"
#define A_USER L"S-1-5-21-1004336348-1177238915-682003330-1001"

static BOOL Asked(const char* pszAcl)
{
    const char* pszAsked = getenv("KESTROVE_ACL");
    return pszAsked != NULL && strcmp(pszAsked, pszAcl) == 0;
}

static void PutUtf8(const wchar_t* pszText, int nLength)
{
    char szText[4096];
    int nBytes = WideCharToMultiByte(CP_UTF8, 0, pszText, nLength, szText, sizeof(szText), NULL, NULL);
    fwrite(szText, 1, nBytes > 0 ? (size_t)nBytes : 0, stdout);
}

static void PutJsonString(const wchar_t* pszText)
{
    putchar('"');
    for (; *pszText != L'\0'; ++pszText) {
        if (*pszText == L'"' || *pszText == L'\\')
            printf("\\%c", (char)*pszText);
        else if (*pszText < 0x20)
            printf("\\u%04x", (unsigned)*pszText);
        else
            PutUtf8(pszText, 1);
    }
    putchar('"');
}

static void PutJsonNames(const wchar_t* const* ppszNames, int nNames)
{
    putchar('[');
    for (int i = 0; i < nNames; ++i) {
        if (i > 0)
            putchar(',');
        PutJsonString(ppszNames[i]);
    }
    putchar(']');
}

static const wchar_t* Variable(const wchar_t* pszName)
{
    const wchar_t* pszValue = _wgetenv(pszName);
    return pszValue != NULL ? pszValue : L"";
}

/* Whether the path is there; its attributes in *pdwAttributes. */
static BOOL Present(const wchar_t* pszPath, DWORD* pdwAttributes)
{
    *pdwAttributes = GetFileAttributesW(pszPath);
    return *pdwAttributes != INVALID_FILE_ATTRIBUTES;
}

/* The names of the folders and reparse points in the folder, or of the rest. */
static void PutNames(const wchar_t* pszPath, BOOL bFolders)
{
    wchar_t szPattern[MAX_PATH];
    swprintf(szPattern, MAX_PATH, L"%ls\\*", pszPath);
    WIN32_FIND_DATAW found;
    HANDLE hFind = FindFirstFileW(szPattern, &found);
    BOOL bFirst = TRUE;
    putchar('[');
    if (hFind != INVALID_HANDLE_VALUE) {
        do {
            BOOL bFolder = (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0;
            if (wcscmp(found.cFileName, L".") == 0 || wcscmp(found.cFileName, L"..") == 0 || bFolder != bFolders)
                continue;
            if (!bFirst)
                putchar(',');
            PutJsonString(found.cFileName);
            bFirst = FALSE;
        } while (FindNextFileW(hFind, &found));
        FindClose(hFind);
    }
    putchar(']');
}

/* The staging folder as the playbook's look reports it. */
static void PutFolder(const wchar_t* pszPath)
{
    DWORD dwAttributes;
    BOOL bExists = Present(pszPath, &dwAttributes);
    BOOL bDirectory = bExists && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY);
    BOOL bReparse = bExists && (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    printf("{\"exists\":%s,\"directory\":%s,\"reparse\":%s,", bExists ? "true" : "false",
           bDirectory ? "true" : "false", bReparse ? "true" : "false");
    if (!bDirectory || bReparse) {
        printf("\"owner\":\"\",\"access\":[],\"protected\":false,\"folders\":[],\"files\":[]}");
        return;
    }
    static const wchar_t* const own[] = { SYSTEM, ADMINISTRATORS };
    static const wchar_t* const withUsers[] = { SYSTEM, ADMINISTRATORS, USERS };
    printf("\"owner\":");
    PutJsonString(Asked("owner") ? A_USER : ADMINISTRATORS);
    printf(",\"access\":");
    PutJsonNames(Asked("users") ? withUsers : own, Asked("users") ? 3 : 2);
    printf(",\"protected\":%s", Asked("users") || Asked("inherits") ? "false" : "true");
    printf(",\"folders\":");
    PutNames(pszPath, TRUE);
    printf(",\"files\":");
    PutNames(pszPath, FALSE);
    putchar('}');
}

/* One entry of Program Files as the look reports it. */
static void PutEntry(BOOL bFirst, const wchar_t* pszSid, BOOL bChanges, BOOL bInheritOnly)
{
    printf("%s{\"sid\":", bFirst ? "" : ",");
    PutJsonString(pszSid);
    printf(",\"allow\":true,\"changes\":%s,\"inheritOnly\":%s}", bChanges ? "true" : "false",
           bInheritOnly ? "true" : "false");
}

static int Look(void)
{
    const wchar_t* pszProgramFiles = Variable(L"ProgramFiles");
    wchar_t szRoot[4] = { pszProgramFiles[0], L':', L'\\', L'\0' };
    wchar_t szFileSystem[MAX_PATH] = L"";
    GetVolumeInformationW(szRoot, NULL, 0, NULL, NULL, NULL, szFileSystem, MAX_PATH);
    printf("{\"changed\":false,\"result\":{\"programFiles\":");
    PutJsonString(pszProgramFiles);
    printf(",\"fileSystem\":");
    PutJsonString(szFileSystem);
    printf(",\"owner\":");
    PutJsonString(Asked("parent-owner") ? A_USER : TRUSTED_INSTALLER);
    /* Windows' own: each account's entry on the folder and the one it hands
       down; a user who made the folder has full control of it. */
    printf(",\"access\":[");
    PutEntry(TRUE, TRUSTED_INSTALLER, TRUE, FALSE);
    PutEntry(FALSE, TRUSTED_INSTALLER, TRUE, TRUE);
    PutEntry(FALSE, SYSTEM, TRUE, FALSE);
    PutEntry(FALSE, SYSTEM, TRUE, TRUE);
    PutEntry(FALSE, ADMINISTRATORS, TRUE, FALSE);
    PutEntry(FALSE, ADMINISTRATORS, TRUE, TRUE);
    PutEntry(FALSE, USERS, FALSE, FALSE);
    PutEntry(FALSE, USERS, FALSE, TRUE);
    PutEntry(FALSE, L"S-1-3-0", TRUE, TRUE);
    if (Asked("parent-owner"))
        PutEntry(FALSE, A_USER, TRUE, FALSE);
    printf("],\"stage\":");
    wchar_t szStage[MAX_PATH];
    swprintf(szStage, MAX_PATH, L"%ls\\%ls", pszProgramFiles, Variable(L"Name"));
    PutFolder(szStage);
    printf("}}\n");
    return 0;
}

/* The words of Directory.Delete's IOException for what could not be
   deleted. */
static void Refused(const wchar_t* pszPath, wchar_t* pszError, size_t cchError)
{
    DWORD dwError = GetLastError();
    if (dwError == ERROR_SHARING_VIOLATION)
        swprintf(pszError, cchError,
                 L"The process cannot access the file '%ls' because it is being used by another process.", pszPath);
    else
        swprintf(pszError, cchError, L"'%ls' could not be deleted (error %lu).", pszPath, dwError);
}

/* Deletes the folder and what is in it, as Directory.Delete(path, true)
   does: the files first, the folder last. */
static BOOL DeleteTree(const wchar_t* pszPath, wchar_t* pszError, size_t cchError)
{
    wchar_t szPattern[MAX_PATH];
    swprintf(szPattern, MAX_PATH, L"%ls\\*", pszPath);
    WIN32_FIND_DATAW found;
    HANDLE hFind = FindFirstFileW(szPattern, &found);
    BOOL bDeleted = TRUE;
    if (hFind != INVALID_HANDLE_VALUE) {
        do {
            if (wcscmp(found.cFileName, L".") == 0 || wcscmp(found.cFileName, L"..") == 0)
                continue;
            wchar_t szChild[MAX_PATH];
            swprintf(szChild, MAX_PATH, L"%ls\\%ls", pszPath, found.cFileName);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                bDeleted = DeleteTree(szChild, pszError, cchError);
            } else if (!DeleteFileW(szChild)) {
                Refused(szChild, pszError, cchError);
                bDeleted = FALSE;
            }
        } while (bDeleted && FindNextFileW(hFind, &found));
        FindClose(hFind);
    }
    if (bDeleted && !RemoveDirectoryW(pszPath)) {
        Refused(pszPath, pszError, cchError);
        bDeleted = FALSE;
    }
    return bDeleted;
}

static int Make(void)
{
    const wchar_t* pszStage = Variable(L"Stage");
    wchar_t szError[1024] = L"";
    DWORD dwAttributes;
    BOOL bDeleted = TRUE;
    if (Present(pszStage, &dwAttributes)) {
        if (dwAttributes & FILE_ATTRIBUTE_DIRECTORY)
            bDeleted = DeleteTree(pszStage, szError, 1024);
        else if (!DeleteFileW(pszStage)) {
            Refused(pszStage, szError, 1024);
            bDeleted = FALSE;
        }
        if (bDeleted && Present(pszStage, &dwAttributes)) {
            wcscpy(szError, L"it is still there after it was deleted");
            bDeleted = FALSE;
        }
    }
    BOOL bMade = FALSE;
    if (bDeleted && !Present(pszStage, &dwAttributes)) {
        if (!CreateDirectoryW(pszStage, NULL)) {
            fprintf(stderr, "Exception calling \"CreateDirectory\": error %lu\n", GetLastError());
            return 1;
        }
        bMade = TRUE;
    }
    printf("{\"changed\":true,\"result\":{\"deleted\":%s,\"error\":", bDeleted ? "true" : "false");
    PutJsonString(szError);
    printf(",\"made\":%s}}\n", bMade ? "true" : "false");
    return 0;
}

static int MakeAndReadBack(void)
{
    const wchar_t* pszStage = Variable(L"STAGE");
    DWORD dwAttributes;
    if (Present(pszStage, &dwAttributes) || !CreateDirectoryW(pszStage, NULL))
        return 1;
    printf("Owner %ls\n", Asked("owner") ? A_USER : ADMINISTRATORS);
    if (!Asked("users") && !Asked("inherits"))
        printf("Protected\n");
    printf("Allow %ls\nAllow %ls\n", SYSTEM, ADMINISTRATORS);
    if (Asked("users"))
        printf("Allow %ls\n", USERS);
    return 0;
}

int main(int argc, char** argv)
{
    const char* pszCommand = argc >= 2 && strcmp(argv[argc - 2], "-Command") == 0 ? argv[argc - 1] : "";
    if (strstr(pszCommand, "[IO.Directory]::CreateDirectory($env:STAGE, $d)") != NULL)
        return MakeAndReadBack();
    if (strstr(pszCommand, "$acl = Get-Acl -LiteralPath $programFiles") != NULL)
        return Look();
    if (strstr(pszCommand, "[System.IO.Directory]::CreateDirectory($Stage, $security)") != NULL)
        return Make();
    fprintf(stderr, "powershell: only the fleet roads' scripts for their staging folder stand in here\n");
    return 1;
}
