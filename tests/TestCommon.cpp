#include "TestCommon.h"

#include <sddl.h>
#include <wincrypt.h>

std::string SzData(const std::string& text)
{
    return std::string(text.c_str(), text.size() + 1);
}

DWORD RegValue::Dword() const
{
    DWORD value = 0;
    memcpy(&value, data.data(), data.size() < 4 ? data.size() : 4);
    return value;
}

bool RegValue::operator==(const RegValue& other) const
{
    return exists == other.exists && type == other.type && data == other.data;
}

RegValue Sz(const std::string& text)
{
    return { true, REG_SZ, SzData(text) };
}

RegValue Binary(const std::string& bytes)
{
    return { true, REG_BINARY, bytes };
}

RegValue Dword(DWORD n)
{
    return { true, REG_DWORD, std::string(reinterpret_cast<const char*>(&n), sizeof(n)) };
}

std::ostream& operator<<(std::ostream& os, const RegValue& value)
{
    if (!value.exists)
        return os << "missing";
    os << "type " << value.type << ", " << value.data.size() << " bytes \"";
    for (char c : value.data)
        os << (c >= ' ' && c < 0x7F ? std::string(1, c) : "\\" + std::to_string(static_cast<unsigned char>(c)));
    return os << '"';
}

std::string Unprotect(const std::string& data)
{
    typedef BOOL (WINAPI* PFN_UNPROTECT)(DATA_BLOB*, LPWSTR*, DATA_BLOB*, PVOID, CRYPTPROTECT_PROMPTSTRUCT*, DWORD,
                                         DATA_BLOB*);
    std::string result = "(cannot unprotect)";
    HMODULE hCrypt = LoadLibraryA("crypt32.dll");
    if (hCrypt == NULL)
        return result;
    PFN_UNPROTECT pfnUnprotect = reinterpret_cast<PFN_UNPROTECT>(
        reinterpret_cast<void*>(GetProcAddress(hCrypt, "CryptUnprotectData")));
    DATA_BLOB in = { static_cast<DWORD>(data.size()), reinterpret_cast<BYTE*>(const_cast<char*>(data.data())) };
    DATA_BLOB out = { 0, NULL };
    if (pfnUnprotect != NULL && pfnUnprotect(&in, NULL, NULL, NULL, NULL, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        result.assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
        LocalFree(out.pbData);
    }
    FreeLibrary(hCrypt);
    return result;
}

std::string Dacl(const char* path)
{
    HKEY hKey = NULL;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, READ_CONTROL, &hKey) != ERROR_SUCCESS)
        return "(cannot open)";
    DWORD cb = 0;
    RegGetKeySecurity(hKey, DACL_SECURITY_INFORMATION, NULL, &cb);
    std::string buffer(cb, '\0');
    std::string result;
    if (cb != 0 && RegGetKeySecurity(hKey, DACL_SECURITY_INFORMATION, &buffer[0], &cb) == ERROR_SUCCESS) {
        LPSTR pszSddl = NULL;
        if (ConvertSecurityDescriptorToStringSecurityDescriptorA(&buffer[0], SDDL_REVISION_1,
                                                                 DACL_SECURITY_INFORMATION, &pszSddl, NULL)) {
            result = pszSddl;
            LocalFree(pszSddl);
        }
    }
    RegCloseKey(hKey);
    return result;
}

std::string ComputerName()
{
    char szName[256];
    DWORD cch = GetEnvironmentVariableA("COMPUTERNAME", szName, sizeof(szName));
    return cch > 0 && cch < sizeof(szName) ? std::string(szName, cch) : std::string();
}

std::string Encoded(const std::wstring& text, UINT codePage)
{
    std::string bytes(text.size() * 4, '\0');
    int cb = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), &bytes[0],
                                 static_cast<int>(bytes.size()), NULL, NULL);
    bytes.resize(cb > 0 ? cb : 0);
    return bytes;
}

std::string Le(const std::wstring& text)
{
    std::string bytes;
    for (wchar_t wch : text)
        bytes += std::string{ static_cast<char>(wch & 0xFF), static_cast<char>(wch >> 8) };
    return bytes;
}

std::string Be(const std::wstring& text)
{
    std::string bytes;
    for (wchar_t wch : text)
        bytes += std::string{ static_cast<char>(wch >> 8), static_cast<char>(wch & 0xFF) };
    return bytes;
}
