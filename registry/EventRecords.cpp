#include "EventRecords.h"

#include "../framework/base/Memory.h"
#include "../framework/base/SystemLibrary.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <winevt.h>

typedef EVT_HANDLE (WINAPI* PFN_EVT_QUERY)(EVT_HANDLE, LPCWSTR, LPCWSTR, DWORD);
typedef BOOL (WINAPI* PFN_EVT_NEXT)(EVT_HANDLE, DWORD, EVT_HANDLE*, DWORD, DWORD, PDWORD);
typedef BOOL (WINAPI* PFN_EVT_RENDER)(EVT_HANDLE, EVT_HANDLE, DWORD, DWORD, PVOID, PDWORD, PDWORD);
typedef BOOL (WINAPI* PFN_EVT_CLOSE)(EVT_HANDLE);

static HMODULE s_hWevtApi = NULL;

static void* WevtApiProc(LPCSTR pszName)
{
    if (s_hWevtApi == NULL)
        s_hWevtApi = AfxLoadSystemLibrary(L"wevtapi.dll");
    return s_hWevtApi != NULL ? reinterpret_cast<void*>(GetProcAddress(s_hWevtApi, pszName)) : NULL;
}

// What a read waits for the service at most, each record. One record a
// call: a batch would have the service read past the record that ends the
// read.
enum { WAIT_MS = 10000 };

LONG WINAPI QueryEventRecords(LPCWSTR pwszChannel, LPCWSTR pwszQuery, PFN_EVENT_RECORD pfnRecord, void* pContext)
{
    PFN_EVT_QUERY pfnQuery = reinterpret_cast<PFN_EVT_QUERY>(WevtApiProc("EvtQuery"));
    PFN_EVT_NEXT pfnNext = reinterpret_cast<PFN_EVT_NEXT>(WevtApiProc("EvtNext"));
    PFN_EVT_RENDER pfnRender = reinterpret_cast<PFN_EVT_RENDER>(WevtApiProc("EvtRender"));
    PFN_EVT_CLOSE pfnClose = reinterpret_cast<PFN_EVT_CLOSE>(WevtApiProc("EvtClose"));
    if (pfnQuery == NULL || pfnNext == NULL || pfnRender == NULL || pfnClose == NULL)
        return ERROR_PROC_NOT_FOUND;
    // A query that fails without saying why (as Wine's, which reads nothing)
    // is one this system does not do.
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    EVT_HANDLE hQuery = pfnQuery(NULL, pwszChannel, pwszQuery, EvtQueryChannelPath | EvtQueryReverseDirection);
    if (hQuery == NULL)
        return static_cast<LONG>(GetLastError());
    LONG lResult = ERROR_SUCCESS;
    BOOL bMore = TRUE;
    DWORD cbBuffer = 0;
    WCHAR* pwszXml = NULL;
    EVT_HANDLE hEvent = NULL;
    DWORD dwCount = 0;
    while (bMore && pfnNext(hQuery, 1, &hEvent, WAIT_MS, 0, &dwCount)) {
        DWORD cbUsed = 0;
        DWORD dwProperties = 0;
        while (!pfnRender(NULL, hEvent, EvtRenderEventXml, cbBuffer, pwszXml, &cbUsed, &dwProperties)) {
            lResult = static_cast<LONG>(GetLastError());
            if (lResult != ERROR_INSUFFICIENT_BUFFER || cbUsed <= cbBuffer)
                break;
            AfxFreeWiped(pwszXml, cbBuffer);
            cbBuffer = cbUsed;
            pwszXml = static_cast<WCHAR*>(AfxAllocate(cbBuffer));
            lResult = ERROR_SUCCESS;
        }
        bMore = lResult == ERROR_SUCCESS && pfnRecord(pwszXml, pContext);
        pfnClose(hEvent);
    }
    if (bMore && lResult == ERROR_SUCCESS) {
        DWORD dwError = GetLastError();
        lResult = dwError == ERROR_NO_MORE_ITEMS ? ERROR_SUCCESS : static_cast<LONG>(dwError);
    }
    AfxFreeWiped(pwszXml, cbBuffer);
    pfnClose(hQuery);
    return lResult;
}

// The next tag <pwszName ...> in pwsz: where its name ends, or NULL.
static LPCWSTR FindTag(LPCWSTR pwsz, LPCWSTR pwszName)
{
    size_t cch = wcslen(pwszName);
    for (LPCWSTR p = wcschr(pwsz, L'<'); p != NULL; p = wcschr(p + 1, L'<')) {
        WCHAR wchAfter = p[1 + cch];
        if (wcsncmp(p + 1, pwszName, cch) == 0
            && (wchAfter == L' ' || wchAfter == L'>' || wchAfter == L'/' || wchAfter == L'\t' || wchAfter == L'\r'
                || wchAfter == L'\n'))
            return p + 1 + cch;
    }
    return NULL;
}

// Text up to the first of pwszStops, its entities read.
static void CopyText(LPCWSTR pwch, LPCWSTR pwszStops, LPWSTR pwszValue, int cchValue)
{
    static const struct
    {
        LPCWSTR pwszName;
        WCHAR wch;
    } s_entities[] = { { L"amp;", L'&' }, { L"lt;", L'<' }, { L"gt;", L'>' }, { L"quot;", L'"' }, { L"apos;", L'\'' } };
    int n = 0;
    while (*pwch != 0 && wcschr(pwszStops, *pwch) == NULL && n < cchValue - 1) {
        WCHAR wch = *pwch++;
        if (wch == L'&') {
            for (size_t i = 0; i < ARRAYSIZE(s_entities); i++) {
                size_t cch = wcslen(s_entities[i].pwszName);
                if (wcsncmp(pwch, s_entities[i].pwszName, cch) == 0) {
                    wch = s_entities[i].wch;
                    pwch += cch;
                    break;
                }
            }
            if (wch == L'&' && *pwch == L'#') {
                LPWSTR pwszEnd = NULL;
                BOOL bHex = pwch[1] == L'x';
                unsigned long nCode = wcstoul(pwch + 1 + bHex, &pwszEnd, bHex ? 16 : 10);
                if (*pwszEnd == L';' && nCode > 0 && nCode < 0x10000) {
                    wch = static_cast<WCHAR>(nCode);
                    pwch = pwszEnd + 1;
                }
            }
        }
        pwszValue[n++] = wch;
    }
    pwszValue[n] = 0;
}

// The attribute's value in the tag whose name ends at pwchTag.
static BOOL CopyAttribute(LPCWSTR pwchTag, LPCWSTR pwszAttribute, LPWSTR pwszValue, int cchValue)
{
    size_t cch = wcslen(pwszAttribute);
    for (LPCWSTR p = pwchTag; *p != 0 && *p != L'>'; p++) {
        if ((*p == L' ' || *p == L'\t' || *p == L'\r' || *p == L'\n') && wcsncmp(p + 1, pwszAttribute, cch) == 0
            && p[1 + cch] == L'=' && (p[2 + cch] == L'\'' || p[2 + cch] == L'"')) {
            WCHAR wszStop[2] = { p[2 + cch], 0 };
            CopyText(p + 3 + cch, wszStop, pwszValue, cchValue);
            return TRUE;
        }
    }
    return FALSE;
}

// The element's text after the tag whose name ends at pwchTag; empty for
// <Name/>.
static void CopyElementText(LPCWSTR pwchTag, LPWSTR pwszValue, int cchValue)
{
    LPCWSTR pwchEnd = wcschr(pwchTag, L'>');
    if (pwchEnd == NULL || pwchEnd[-1] == L'/')
        pwszValue[0] = 0;
    else
        CopyText(pwchEnd + 1, L"<", pwszValue, cchValue);
}

BOOL RecordSystem(LPCWSTR pwszXml, LPCWSTR pwszElement, LPCWSTR pwszAttribute, LPWSTR pwszValue, int cchValue)
{
    pwszValue[0] = 0;
    LPCWSTR pwchSystem = FindTag(pwszXml, L"System");
    LPCWSTR pwchTag = pwchSystem != NULL ? FindTag(pwchSystem, pwszElement) : NULL;
    if (pwchTag == NULL)
        return FALSE;
    if (pwszAttribute != NULL)
        return CopyAttribute(pwchTag, pwszAttribute, pwszValue, cchValue);
    CopyElementText(pwchTag, pwszValue, cchValue);
    return TRUE;
}

BOOL RecordData(LPCWSTR pwszXml, LPCWSTR pwszName, LPWSTR pwszValue, int cchValue)
{
    pwszValue[0] = 0;
    LPCWSTR pwchEventData = FindTag(pwszXml, L"EventData");
    for (LPCWSTR pwchTag = pwchEventData != NULL ? FindTag(pwchEventData, L"Data") : NULL; pwchTag != NULL;
         pwchTag = FindTag(pwchTag, L"Data")) {
        WCHAR wszName[64];
        if (pwszName == NULL
            || (CopyAttribute(pwchTag, L"Name", wszName, ARRAYSIZE(wszName)) && wcscmp(wszName, pwszName) == 0)) {
            CopyElementText(pwchTag, pwszValue, cchValue);
            return TRUE;
        }
    }
    return FALSE;
}

// n digits at *ppwch, taken.
static BOOL Digits(LPCWSTR* ppwch, int n, WORD* pw)
{
    *pw = 0;
    for (int i = 0; i < n; i++, (*ppwch)++) {
        if (**ppwch < L'0' || **ppwch > L'9')
            return FALSE;
        *pw = static_cast<WORD>(*pw * 10 + (**ppwch - L'0'));
    }
    return TRUE;
}

ULONGLONG RecordTime(LPCWSTR pwszTime)
{
    SYSTEMTIME st;
    ZeroMemory(&st, sizeof(st));
    LPCWSTR p = pwszTime;
    static const WCHAR s_wszAfter[] = L"--T::";
    WORD* fields[] = { &st.wYear, &st.wMonth, &st.wDay, &st.wHour, &st.wMinute, &st.wSecond };
    for (int i = 0; i < 6; i++) {
        if (!Digits(&p, i == 0 ? 4 : 2, fields[i]) || (i < 5 && *p++ != s_wszAfter[i]))
            return 0;
    }
    FILETIME ft;
    if (!SystemTimeToFileTime(&st, &ft))
        return 0;
    ULONGLONG nWhen = (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    // Its fraction to 100 ns, as many digits as it has (Windows writes 7 or 9).
    ULONGLONG nUnit = 1000000;
    if (*p == L'.') {
        for (p++; *p >= L'0' && *p <= L'9'; p++, nUnit /= 10)
            nWhen += (*p - L'0') * nUnit;
    }
    return nWhen;
}

void QueryTime(ULONGLONG nWhen, LPWSTR pwszTime, int cchTime)
{
    FILETIME ft = { static_cast<DWORD>(nWhen), static_cast<DWORD>(nWhen >> 32) };
    SYSTEMTIME st;
    if (!FileTimeToSystemTime(&ft, &st))
        ZeroMemory(&st, sizeof(st));
    _snwprintf(pwszTime, cchTime, L"%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", st.wYear, st.wMonth, st.wDay, st.wHour,
               st.wMinute, st.wSecond, st.wMilliseconds);
    pwszTime[cchTime - 1] = 0;
}
