#include "ScheduledTask.h"

#include "../framework/base/SystemLibrary.h"

#include <taskschd.h>

const char szRotationTask[] = ROTATION_TASK_NAME;
const WCHAR wszRotationTask[] = L"" ROTATION_TASK_NAME;

const char g_szKestroveTasks[] = "Kestrove\0Kestrove at shutdown\0" ROTATION_TASK_NAME "\0";

typedef HRESULT (WINAPI* PFN_CO_INITIALIZE_EX)(LPVOID, DWORD);
typedef HRESULT (WINAPI* PFN_CO_INITIALIZE_SECURITY)(PSECURITY_DESCRIPTOR, LONG, SOLE_AUTHENTICATION_SERVICE*, void*,
                                                     DWORD, DWORD, void*, DWORD, void*);
typedef HRESULT (WINAPI* PFN_CO_CREATE_INSTANCE)(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID*);
typedef void (WINAPI* PFN_CO_UNINITIALIZE)();
typedef BSTR (WINAPI* PFN_SYS_ALLOC_STRING)(const OLECHAR*);
typedef void (WINAPI* PFN_SYS_FREE_STRING)(BSTR);

// What COM hands out, released on every way out.
template <class T>
class CComHolder
{
public:
    CComHolder() : m_p(NULL) {}
    ~CComHolder()
    {
        if (m_p != NULL)
            m_p->Release();
    }
    T** Receive() { return &m_p; }
    T* operator->() const { return m_p; }
    T* Get() const { return m_p; }

private:
    CComHolder(const CComHolder&);
    CComHolder& operator=(const CComHolder&);
    T* m_p;
};

struct OleFunctions
{
    PFN_CO_INITIALIZE_EX pfnCoInitializeEx;
    PFN_CO_INITIALIZE_SECURITY pfnCoInitializeSecurity;
    PFN_CO_CREATE_INSTANCE pfnCoCreateInstance;
    PFN_CO_UNINITIALIZE pfnCoUninitialize;
    PFN_SYS_ALLOC_STRING pfnSysAllocString;
    PFN_SYS_FREE_STRING pfnSysFreeString;
};

static BOOL LoadOle(OleFunctions& ole)
{
    HMODULE hOle = AfxLoadSystemLibrary(L"ole32.dll");
    HMODULE hOleAut = AfxLoadSystemLibrary(L"oleaut32.dll");
    if (hOle == NULL || hOleAut == NULL)
        return FALSE;
    ole.pfnCoInitializeEx = reinterpret_cast<PFN_CO_INITIALIZE_EX>(
        reinterpret_cast<void*>(GetProcAddress(hOle, "CoInitializeEx")));
    ole.pfnCoInitializeSecurity = reinterpret_cast<PFN_CO_INITIALIZE_SECURITY>(
        reinterpret_cast<void*>(GetProcAddress(hOle, "CoInitializeSecurity")));
    ole.pfnCoCreateInstance = reinterpret_cast<PFN_CO_CREATE_INSTANCE>(
        reinterpret_cast<void*>(GetProcAddress(hOle, "CoCreateInstance")));
    ole.pfnCoUninitialize = reinterpret_cast<PFN_CO_UNINITIALIZE>(
        reinterpret_cast<void*>(GetProcAddress(hOle, "CoUninitialize")));
    ole.pfnSysAllocString = reinterpret_cast<PFN_SYS_ALLOC_STRING>(
        reinterpret_cast<void*>(GetProcAddress(hOleAut, "SysAllocString")));
    ole.pfnSysFreeString = reinterpret_cast<PFN_SYS_FREE_STRING>(
        reinterpret_cast<void*>(GetProcAddress(hOleAut, "SysFreeString")));
    return ole.pfnCoInitializeEx != NULL && ole.pfnCoInitializeSecurity != NULL && ole.pfnCoCreateInstance != NULL
        && ole.pfnCoUninitialize != NULL && ole.pfnSysAllocString != NULL && ole.pfnSysFreeString != NULL;
}

// HRESULT_FROM_WIN32 of a Win32 code gives the code back; any other is kept.
static LONG Win32Of(HRESULT hr)
{
    return HRESULT_FACILITY(hr) == FACILITY_WIN32 ? HRESULT_CODE(hr) : static_cast<LONG>(hr);
}

// The first action that starts a program: its program and arguments.
static BOOL ReadArguments(const OleFunctions& ole, IRegisteredTask* pTask, ScheduledTask* pResult)
{
    CComHolder<ITaskDefinition> definition;
    CComHolder<IActionCollection> actions;
    LONG nCount = 0;
    if (FAILED(pTask->get_Definition(definition.Receive())) || FAILED(definition->get_Actions(actions.Receive()))
        || FAILED(actions->get_Count(&nCount)))
        return FALSE;
    for (LONG i = 1; i <= nCount; i++) {
        CComHolder<IAction> action;
        CComHolder<IExecAction> exec;
        BSTR bstrArguments = NULL;
        BSTR bstrPath = NULL;
        if (FAILED(actions->get_Item(i, action.Receive()))
            || FAILED(action->QueryInterface(IID_IExecAction, reinterpret_cast<void**>(exec.Receive())))
            || FAILED(exec->get_Arguments(&bstrArguments)))
            continue;
        BOOL bPath = SUCCEEDED(exec->get_Path(&bstrPath));
        lstrcpynW(pResult->wszArguments, bstrArguments != NULL ? bstrArguments : L"", ARRAYSIZE(pResult->wszArguments));
        lstrcpynW(pResult->wszPath, bPath && bstrPath != NULL ? bstrPath : L"", ARRAYSIZE(pResult->wszPath));
        ole.pfnSysFreeString(bstrArguments);
        ole.pfnSysFreeString(bstrPath);
        return bPath;
    }
    return FALSE;
}

// Task Scheduler's task of that name in its top folder, opened as
// Microsoft's own examples of Task Scheduler do; without pTask, deleted
// instead. An HRESULT.
static HRESULT WithTask(LPCWSTR pwszName, ScheduledTask* pTask)
{
    OleFunctions ole;
    if (!LoadOle(ole))
        return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    HRESULT hrInit = ole.pfnCoInitializeEx(NULL, COINIT_MULTITHREADED);
    // A process that set its security already keeps it.
    ole.pfnCoInitializeSecurity(NULL, -1, NULL, NULL, RPC_C_AUTHN_LEVEL_PKT_PRIVACY, RPC_C_IMP_LEVEL_IMPERSONATE, NULL,
                                0, NULL);
    HRESULT hr = S_OK;
    {
        CComHolder<ITaskService> service;
        CComHolder<ITaskFolder> folder;
        CComHolder<IRegisteredTask> task;
        VARIANT none;
        ZeroMemory(&none, sizeof(none));     // VT_EMPTY: this computer, the caller's own account
        BSTR bstrRoot = ole.pfnSysAllocString(L"\\");
        BSTR bstrName = ole.pfnSysAllocString(pwszName);
        hr = ole.pfnCoCreateInstance(CLSID_TaskScheduler, NULL, CLSCTX_INPROC_SERVER, IID_ITaskService,
                                     reinterpret_cast<void**>(service.Receive()));
        if (SUCCEEDED(hr))
            hr = service->Connect(none, none, none, none);
        if (SUCCEEDED(hr))
            hr = service->GetFolder(bstrRoot, folder.Receive());
        if (SUCCEEDED(hr))
            hr = pTask == NULL ? folder->DeleteTask(bstrName, 0) : folder->GetTask(bstrName, task.Receive());
        if (SUCCEEDED(hr) && pTask != NULL) {
            VARIANT_BOOL bEnabled = VARIANT_FALSE;
            hr = task->get_Enabled(&bEnabled);
            pTask->bEnabled = bEnabled != VARIANT_FALSE;
            if (SUCCEEDED(hr))
                pTask->bArguments = ReadArguments(ole, task.Get(), pTask);
        }
        ole.pfnSysFreeString(bstrRoot);
        ole.pfnSysFreeString(bstrName);
    }
    if (SUCCEEDED(hrInit))
        ole.pfnCoUninitialize();
    return hr;
}

void WINAPI ReadScheduledTask(LPCWSTR pwszName, ScheduledTask* pTask)
{
    ZeroMemory(pTask, sizeof(*pTask));
    HRESULT hr = WithTask(pwszName, pTask);
    pTask->lResult = SUCCEEDED(hr) ? ERROR_SUCCESS : Win32Of(hr);
}

LONG WINAPI DeleteScheduledTask(LPCSTR pszName)
{
    WCHAR wszName[64];
    int i = 0;
    for (; pszName[i] != 0 && i < static_cast<int>(ARRAYSIZE(wszName)) - 1; i++)
        wszName[i] = static_cast<WCHAR>(pszName[i]);
    wszName[i] = 0;
    HRESULT hr = WithTask(wszName, NULL);
    return SUCCEEDED(hr) ? ERROR_SUCCESS : Win32Of(hr);
}
