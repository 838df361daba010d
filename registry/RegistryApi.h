#pragma once

#include <windows.h>
#include <ntsecapi.h>
#include <wincrypt.h>

#include "EventRecords.h"
#include "ScheduledTask.h"

// The calls whose failures cannot be brought about for real: a key opened for
// writing takes every value write, delete and DACL, data protection fails only
// on a broken system, the secret store and the logon check are stubs under
// Wine (the store always fails, the read finds nothing, any logon is taken),
// and Wine's event logs keep nothing and read nothing; nor can a process be
// ended between two writes, or made to have just started, or a second
// writer be started at a given call of the first; and Wine keeps no rights
// of a file.
// Tests point them at fakes; every other call goes to the system directly.
struct RegistryApi
{
    LONG (WINAPI* pfnRegSetValueExA)(HKEY, LPCSTR, DWORD, DWORD, const BYTE*, DWORD);
    LONG (WINAPI* pfnRegDeleteValueA)(HKEY, LPCSTR);
    LONG (WINAPI* pfnRegDeleteKeyA)(HKEY, LPCSTR);
    LONG (WINAPI* pfnRegSetKeySecurity)(HKEY, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR);
    // Making the settings key: a change that is cut off before it must leave
    // no key behind.
    LONG (WINAPI* pfnRegCreateKeyExA)(HKEY, LPCSTR, DWORD, LPSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY,
                                      LPDWORD);
    BOOL (WINAPI* pfnCryptProtectData)(DATA_BLOB*, LPCWSTR, DATA_BLOB*, PVOID, CRYPTPROTECT_PROMPTSTRUCT*, DWORD,
                                       DATA_BLOB*);
    BOOL (WINAPI* pfnCryptUnprotectData)(DATA_BLOB*, LPWSTR*, DATA_BLOB*, PVOID, CRYPTPROTECT_PROMPTSTRUCT*, DWORD,
                                         DATA_BLOB*);
    NTSTATUS (NTAPI* pfnLsaOpenPolicy)(PLSA_UNICODE_STRING, PLSA_OBJECT_ATTRIBUTES, ACCESS_MASK, PLSA_HANDLE);
    NTSTATUS (NTAPI* pfnLsaStorePrivateData)(LSA_HANDLE, PLSA_UNICODE_STRING, PLSA_UNICODE_STRING);
    // Whether the password comes from a console, and switching its echo off
    // before it is typed.
    BOOL (WINAPI* pfnGetConsoleMode)(HANDLE, LPDWORD);
    BOOL (WINAPI* pfnSetConsoleMode)(HANDLE, DWORD);
    BOOL (WINAPI* pfnReportEventW)(HANDLE, WORD, WORD, DWORD, PSID, WORD, DWORD, LPCWSTR*, LPVOID);
    BOOL (WINAPI* pfnLogonUserW)(LPCWSTR, LPCWSTR, LPCWSTR, DWORD, DWORD, PHANDLE);
    // What it hands out is freed with LsaFreeMemory.
    NTSTATUS (NTAPI* pfnLsaRetrievePrivateData)(LSA_HANDLE, PLSA_UNICODE_STRING, PLSA_UNICODE_STRING*);
    // The account's own state: Wine knows only its own user and answers
    // no policy. netapi32 is loaded by the first of them that is called, so
    // that nothing else pays for it at its start.
    DWORD (WINAPI* pfnNetUserGetInfo)(LPCWSTR, LPCWSTR, DWORD, LPBYTE*);
    DWORD (WINAPI* pfnNetUserModalsGet)(LPCWSTR, DWORD, LPBYTE*);
    // Whether this computer is in a domain: a NETSETUP_JOIN_STATUS, which
    // Wine always answers as a workgroup.
    DWORD (WINAPI* pfnNetGetJoinInformation)(LPCWSTR, LPWSTR*, DWORD*);
    DWORD (WINAPI* pfnNetApiBufferFree)(LPVOID);
    // A managed account: made, given its password, added to Users, deleted;
    // under Wine these keep nothing past the process, or (NetUserSetInfo)
    // end it. bcrypt, like netapi32, is loaded only when first asked.
    DWORD (WINAPI* pfnNetUserAdd)(LPCWSTR, DWORD, LPBYTE, LPDWORD);
    DWORD (WINAPI* pfnNetUserSetInfo)(LPCWSTR, LPCWSTR, DWORD, LPBYTE, LPDWORD);
    DWORD (WINAPI* pfnNetUserDel)(LPCWSTR, LPCWSTR);
    DWORD (WINAPI* pfnNetLocalGroupAddMembers)(LPCWSTR, LPCWSTR, DWORD, LPBYTE, DWORD);
    DWORD (WINAPI* pfnNetUserGetLocalGroups)(LPCWSTR, LPCWSTR, DWORD, DWORD, LPBYTE*, DWORD, LPDWORD, LPDWORD);
    BOOL (WINAPI* pfnLookupAccountSidW)(LPCWSTR, PSID, LPWSTR, LPDWORD, LPWSTR, LPDWORD, PSID_NAME_USE);
    BOOL (WINAPI* pfnLookupAccountNameW)(LPCWSTR, LPCWSTR, PSID, LPDWORD, LPWSTR, LPDWORD, PSID_NAME_USE);
    NTSTATUS (WINAPI* pfnBCryptGenRandom)(PVOID, PUCHAR, ULONG, ULONG);
    // How long Windows has been running, and waiting: a rotation waits until
    // Windows' automatic logon is surely over, and the writer lock is waited
    // for in short pauses.
    ULONGLONG (WINAPI* pfnGetTickCount64)();
    VOID (WINAPI* pfnSleep)(DWORD);
    // Task Scheduler, which under Wine reads no task's actions; a task
    // deleted goes from what the read finds.
    void (WINAPI* pfnReadScheduledTask)(LPCWSTR, ScheduledTask*);
    LONG (WINAPI* pfnDeleteScheduledTask)(LPCSTR);
    // The writer lock's file: the Program Files folder it lies under (the
    // first call loads shell32, which nothing else pays for), and the owner
    // and DACL of a path as its volume keeps them (ERROR_NOT_SUPPORTED on a
    // volume that keeps none), which Wine makes up from the Unix mode bits:
    // no path owned or writable by a user can be made there. Freed with
    // LocalFree.
    LONG (WINAPI* pfnProgramFilesFolder)(LPWSTR, DWORD);
    DWORD (WINAPI* pfnReadSecurity)(LPCWSTR, PSID*, PACL*, PSECURITY_DESCRIPTOR*);
    // Windows' event logs, which Wine does not keep (its EvtQuery reads
    // nothing).
    LONG (WINAPI* pfnQueryEventRecords)(LPCWSTR, LPCWSTR, PFN_EVENT_RECORD, void*);
};

extern RegistryApi g_registryApi;
