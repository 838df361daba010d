#pragma once

#include "../registry/RegistryApi.h"

// What netapi32 hands out, given back through the seam that handed it out.
class CNetBuffer
{
public:
    CNetBuffer() : m_p(NULL) {}
    ~CNetBuffer()
    {
        if (m_p != NULL)
            g_registryApi.pfnNetApiBufferFree(m_p);
    }
    LPBYTE* Receive() { return &m_p; }
    LPBYTE Get() const { return m_p; }

private:
    CNetBuffer(const CNetBuffer&);
    CNetBuffer& operator=(const CNetBuffer&);
    LPBYTE m_p;
};
