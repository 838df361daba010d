/* Gives a key of HKEY_LOCAL_MACHINE the DACL that an SDDL string describes,
   for tools/check-samples.sh: reg has no way to.
   Usage: keydacl.exe SUBKEY SDDL     (exit code 0, or 1 and a line why) */
#include <windows.h>
#include <sddl.h>
#include <stdio.h>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3) {
        fputs("usage: keydacl SUBKEY SDDL\n", stderr);
        return 1;
    }
    PSECURITY_DESCRIPTOR sd = NULL;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(argv[2], SDDL_REVISION_1, &sd, NULL)) {
        fprintf(stderr, "keydacl: not an SDDL string: %ls (error %lu)\n", argv[2], GetLastError());
        return 1;
    }
    HKEY key;
    LONG result = RegOpenKeyExW(HKEY_LOCAL_MACHINE, argv[1], 0, WRITE_DAC, &key);
    if (result == ERROR_SUCCESS) {
        result = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, sd);
        RegCloseKey(key);
    }
    LocalFree(sd);
    if (result != ERROR_SUCCESS)
        fprintf(stderr, "keydacl: HKLM\\%ls: error %ld\n", argv[1], result);
    return result == ERROR_SUCCESS ? 0 : 1;
}
