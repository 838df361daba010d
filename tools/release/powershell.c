/* Stands in for Windows PowerShell in the release test's prefix, for the one
   command the start-up script gives it: the owner and the entries of its
   staging folder (%STAGE%), by SID, as Get-Acl reads them. Wine's
   powershell prints nothing, and Wine keeps no rights of a file (its icacls
   changes nothing and returns 0), so this prints what Windows reads after
   the script's icacls: Administrators the owner, an entry of SYSTEM and one
   of Administrators. KESTROVE_ACL=users adds an entry of Users, and
   KESTROVE_ACL=owner makes a user the owner: what the script must refuse.
   A folder that is not there, or a link, gets no answer, as Get-Acl fails. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

int main(int argc, char** argv)
{
    const char* pszCommand = argc == 5 && strcmp(argv[3], "-Command") == 0 ? argv[4] : "";
    if (strstr(pszCommand, "Get-Acl -LiteralPath $env:STAGE;") == NULL) {
        fprintf(stderr, "powershell: only the start-up script's look at its staging folder stands in here\n");
        return 1;
    }
    const char* pszStage = getenv("STAGE");
    DWORD dwAttributes = pszStage != NULL ? GetFileAttributesA(pszStage) : INVALID_FILE_ATTRIBUTES;
    if (dwAttributes == INVALID_FILE_ATTRIBUTES || !(dwAttributes & FILE_ATTRIBUTE_DIRECTORY)
        || (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        fprintf(stderr, "Get-Acl : Cannot find path '%s' because it does not exist.\n", pszStage ? pszStage : "");
        return 1;
    }
    const char* pszAcl = getenv("KESTROVE_ACL");
    BOOL bUserOwner = pszAcl != NULL && strcmp(pszAcl, "owner") == 0;
    BOOL bUsersEntry = pszAcl != NULL && strcmp(pszAcl, "users") == 0;
    printf("Owner %s\n", bUserOwner ? "S-1-5-21-1004336348-1177238915-682003330-1001" : "S-1-5-32-544");
    printf("Allow S-1-5-18\nAllow S-1-5-32-544\n");
    if (bUsersEntry)
        printf("Allow S-1-5-32-545\n");
    return 0;
}
