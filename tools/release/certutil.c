/* Stands in for Windows' certutil in the release test's prefix: Wine's is a
   stub that prints nothing. "certutil -hashfile FILE SHA256" prints what
   Windows prints, the hash on the second line; with
   KESTROVE_CERTUTIL_STYLE=spaced in pairs with blanks, as Windows before 10
   prints it, and in capitals: the two variations the start-up script must
   take. A file that cannot be read fails, as with certutil. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

int main(int argc, char** argv)
{
    if (argc != 4 || _stricmp(argv[1], "-hashfile") != 0 || _stricmp(argv[3], "SHA256") != 0) {
        fprintf(stderr, "certutil: only -hashfile FILE SHA256 stands in here\n");
        return 1;
    }
    HANDLE hFile = CreateFileA(argv[2], GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    HCRYPTPROV hProv = 0;
    HCRYPTHASH hHash = 0;
    BOOL bOk = hFile != INVALID_HANDLE_VALUE &&
        CryptAcquireContextA(&hProv, NULL, NULL, PROV_RSA_AES, CRYPT_VERIFYCONTEXT) &&
        CryptCreateHash(hProv, CALG_SHA_256, 0, 0, &hHash);
    while (bOk) {
        static BYTE buffer[65536];
        DWORD cbRead = 0;
        bOk = ReadFile(hFile, buffer, sizeof(buffer), &cbRead, NULL);
        if (!bOk || cbRead == 0)
            break;
        bOk = CryptHashData(hHash, buffer, cbRead, 0);
    }
    BYTE hash[32];
    DWORD cbHash = sizeof(hash);
    if (!bOk || !CryptGetHashParam(hHash, HP_HASHVAL, hash, &cbHash, 0)) {
        printf("CertUtil: -hashfile command FAILED: 0x%08lx\n", GetLastError());
        return 2;
    }
    const char* pszStyle = getenv("KESTROVE_CERTUTIL_STYLE");
    BOOL bSpaced = pszStyle != NULL && strcmp(pszStyle, "spaced") == 0;
    printf("SHA256 hash of %s:\n", argv[2]);
    for (DWORD i = 0; i < cbHash; i++)
        printf(bSpaced ? (i > 0 ? " %02X" : "%02X") : "%02x", hash[i]);
    printf("\nCertUtil: -hashfile command completed successfully.\n");
    return 0;
}
