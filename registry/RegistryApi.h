#pragma once

#include <windows.h>
#include <ntsecapi.h>

// The calls that write values and the logon secret. Tests point them at
// recorders: a single value write cannot be made to fail for real on a key
// that opened for writing, and the system's secret store is a failing stub
// under Wine.
struct RegistryApi
{
    LONG (WINAPI* pfnRegSetValueExA)(HKEY, LPCSTR, DWORD, DWORD, const BYTE*, DWORD);
    NTSTATUS (NTAPI* pfnLsaStorePrivateData)(LSA_HANDLE, PLSA_UNICODE_STRING, PLSA_UNICODE_STRING);
};

extern RegistryApi g_registryApi;
