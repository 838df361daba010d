#pragma once

#include <windows.h>

// A hook of this thread, removed when the holder goes. Kept in the window
// layer: hooks belong to user32, which the base layer never imports.
class CWindowsHook
{
public:
    CWindowsHook(int idHook, HOOKPROC pfnHook)
        : m_hHook(SetWindowsHookExA(idHook, pfnHook, NULL, GetCurrentThreadId())) {}
    ~CWindowsHook()
    {
        if (m_hHook != NULL)
            UnhookWindowsHookEx(m_hHook);
    }

private:
    CWindowsHook(const CWindowsHook&);
    CWindowsHook& operator=(const CWindowsHook&);
    HHOOK m_hHook;
};
