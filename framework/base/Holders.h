#pragma once

#include <windows.h>
#include <ntsecapi.h>

#include "Memory.h"

// Small owners of what Win32 hands out, so that every path out of a function
// gives it back. None can be copied.

// A heap buffer of a fixed size, wiped before it is freed: it may hold a
// password.
template <class T>
class CWipedBuffer
{
public:
    explicit CWipedBuffer(size_t nCount)
        : m_p(static_cast<T*>(AfxAllocate(nCount * sizeof(T)))), m_cb(nCount * sizeof(T)) {}
    ~CWipedBuffer() { AfxFreeWiped(m_p, m_cb); }
    T* Get() const { return m_p; }
    size_t Size() const { return m_cb; }

private:
    CWipedBuffer(const CWipedBuffer&);
    CWipedBuffer& operator=(const CWipedBuffer&);
    T* m_p;
    size_t m_cb;
};

// Memory the system allocated with LocalAlloc for the caller. A block that
// held a secret is wiped first when its size is given.
class CLocalMemory
{
public:
    CLocalMemory() : m_p(NULL), m_cbWipe(0) {}
    ~CLocalMemory() { Free(); }
    void Free()
    {
        if (m_p != NULL) {
            if (m_cbWipe != 0)
                SecureZeroMemory(m_p, m_cbWipe);
            LocalFree(m_p);
        }
        m_p = NULL;
        m_cbWipe = 0;
    }
    // Takes a block the system handed out; cbWipe bytes of it are wiped.
    void Attach(void* p, size_t cbWipe = 0)
    {
        Free();
        m_p = p;
        m_cbWipe = cbWipe;
    }
    // For the call that fills it: LocalFree's memory comes back through here.
    template <class T>
    T** Receive()
    {
        Free();
        return reinterpret_cast<T**>(&m_p);
    }
    void* Get() const { return m_p; }

private:
    CLocalMemory(const CLocalMemory&);
    CLocalMemory& operator=(const CLocalMemory&);
    void* m_p;
    size_t m_cbWipe;
};

// A policy handle of the local security authority.
class CLsaHandle
{
public:
    CLsaHandle() : m_h(NULL) {}
    ~CLsaHandle()
    {
        if (m_h != NULL)
            LsaClose(m_h);
    }
    PLSA_HANDLE Receive() { return &m_h; }
    operator LSA_HANDLE() const { return m_h; }

private:
    CLsaHandle(const CLsaHandle&);
    CLsaHandle& operator=(const CLsaHandle&);
    LSA_HANDLE m_h;
};
