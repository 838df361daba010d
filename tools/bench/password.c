/* Stores argv[1] as the settings key's password in the form setup writes
   (protected at machine scope), so the timed run mode unprotects it as it
   does after a real setup. reg add cannot produce that form. */
#include <windows.h>
#include <wincrypt.h>

int main(int argc, char** argv)
{
    DATA_BLOB in, out;
    HKEY hKey;
    LONG lRes;

    if (argc < 2)
        return 2;
    in.cbData = (DWORD)lstrlenA(argv[1]);
    in.pbData = (BYTE*)argv[1];
    if (!CryptProtectData(&in, NULL, NULL, NULL, NULL, CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN, &out))
        return 1;
    lRes = RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Halvenmark\\Kestrove", 0, NULL, 0, KEY_SET_VALUE, NULL,
                           &hKey, NULL);
    if (lRes == ERROR_SUCCESS) {
        lRes = RegSetValueExA(hKey, "DefaultPassword", 0, REG_BINARY, out.pbData, out.cbData);
        RegCloseKey(hKey);
    }
    LocalFree(out.pbData);
    return lRes == ERROR_SUCCESS ? 0 : 1;
}
