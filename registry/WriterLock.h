#pragma once

#include <windows.h>

// One writer at a time on this machine. Every road that writes the settings
// key, the logon key, the logon secret or a managed account holds this lock
// from its first read to its last write, so that none of them ever writes
// from what another is changing under it.
//
// The lock is a mutex in a private namespace whose boundary holds the
// Administrators group: only a process whose token holds that group (an
// elevated administrator, SYSTEM) can create or open the namespace, so no
// standard user can make the lock first, nor open it to hold it. A system
// without private namespaces (Wine) has a mutex in the Global namespace
// instead, made with Administrators as its owner; one found there already
// is used only when SYSTEM or Administrators own it.

enum
{
    WRITER_WAIT_MS = 60 * 1000,         // a command or the setup window
    START_WAIT_MS = 5 * 60 * 1000,      // run mode at start-up: long enough for any other writer to finish
};

class CWriterLock
{
public:
    CWriterLock();
    ~CWriterLock() { Release(); }

    // ERROR_SUCCESS once held, also when taken over from a writer that ended
    // while it held it; ERROR_TIMEOUT when another writer held it all the
    // time; ERROR_ACCESS_DENIED for a process outside the boundary (not
    // elevated); ERROR_INVALID_OWNER for a lock someone else made; else why
    // it could not be had.
    LONG Take(DWORD dwWaitMs);
    BOOL IsHeld() const { return m_bHeld; }
    // Taken over from a writer that ended holding it.
    BOOL TookOver() const { return m_bTakenOver; }
    // Counts the times any lock of this process was taken: what was read
    // in one holding is known from what was read in another.
    ULONG TakeNumber() const { return m_nTake; }
    void Release();

private:
    CWriterLock(const CWriterLock&);
    CWriterLock& operator=(const CWriterLock&);
    LONG Open();

    HANDLE m_hBoundary;
    HANDLE m_hNamespace;
    HANDLE m_hMutex;
    BOOL m_bHeld;
    BOOL m_bTakenOver;
    ULONG m_nTake;
};

// For those who only read (show, check): whether another writer holds the
// lock at this moment. Never waits; FALSE when it cannot be told.
BOOL WriterAtWork();
