#include "Memory.h"

#include <stdlib.h>

void* (*g_pfnAllocate)(size_t cb) = malloc;
void (*g_pfnFree)(void* pv) = free;

static void DefaultOutOfMemory()
{
    OutputDebugStringA("out of memory\n");
    ExitProcess(1);
}

static OutOfMemoryHandler s_pfnOutOfMemory = DefaultOutOfMemory;

void AfxSetOutOfMemoryHandler(OutOfMemoryHandler pfnHandler)
{
    s_pfnOutOfMemory = pfnHandler != NULL ? pfnHandler : DefaultOutOfMemory;
}

void* AfxAllocate(size_t cb)
{
    void* pv = g_pfnAllocate(cb != 0 ? cb : 1);
    if (pv == NULL) {
        s_pfnOutOfMemory();
        ExitProcess(1);     // a handler must not return
    }
    return pv;
}

void AfxFreeWiped(void* pv, size_t cb)
{
    if (pv == NULL)
        return;
    SecureZeroMemory(pv, cb);
    g_pfnFree(pv);
}
