#pragma once

#include <windows.h>

// One writer at a time on this machine. Every road that writes the settings
// key, the logon key, the logon secret or a managed account holds this lock
// from a read to the writes it makes from that read, and never across a
// wait for a person or a clock, so that none of them ever writes from what
// another is changing under it.
//
// The lock is a byte range of one file, held with LockFileEx:
// <Program Files>\Kestrove\writer.lock. The first elevated writer makes the
// folder (its rights inherited from Program Files) and the file (owned by
// Administrators, SYSTEM and Administrators alone allowed in), so no
// standard user can open it, nor so hold it. Every opener shares it for
// reading and writing but never for deleting: while anyone has it open, no
// one can delete or rename it, and every writer locks the same file. Before
// use, the owner and DACL of Program Files, the folder and the file are read
// back: where any of them is owned, or may be changed, by another account
// than SYSTEM, Administrators, TrustedInstaller (or, for an administrator,
// itself), the lock is refused.

enum
{
    WRITER_WAIT_MS = 60 * 1000,         // a command or the setup window
    START_WAIT_MS = 5 * 60 * 1000,      // run mode at start-up: long enough for any other writer to finish
    LOCK_PAUSE_MS = 50,                 // between two tries
};

// Called on the waiting thread between two tries; FALSE ends the wait.
typedef BOOL (*PFN_WHILE_WAITING)(void* pContext);

// Who holds the lock, as it wrote itself at the start of the file.
struct LockHolder
{
    char szRoad[40];            // the program and what it does
    DWORD dwProcessId;
    SYSTEMTIME stSince;         // local time
};

BOOL WriterAtWork();

class CWriterLock
{
public:
    CWriterLock() : m_hFile(INVALID_HANDLE_VALUE), m_bHeld(FALSE), m_nTake(0), m_bHolderKnown(FALSE) {}
    ~CWriterLock() { Release(); }

    // ERROR_SUCCESS once held, pszRoad written as its holder's road;
    // ERROR_TIMEOUT when another writer held it all the time (Holder() may
    // say who); ERROR_CANCELLED when pfnWhileWaiting ended the wait;
    // ERROR_ACCESS_DENIED for a process that may not open it (not
    // elevated); ERROR_INVALID_OWNER where its file or a folder above it is
    // not the machine's own; else why it could not be had.
    LONG Take(DWORD dwWaitMs, LPCSTR pszRoad, PFN_WHILE_WAITING pfnWhileWaiting = NULL, void* pContext = NULL);
    BOOL IsHeld() const { return m_bHeld; }
    // Counts the times any lock of this process was taken: what was read
    // in one holding is known from what was read in another.
    ULONG TakeNumber() const { return m_nTake; }
    // After a Take that ended with ERROR_TIMEOUT: the holder, where its
    // record was there and its process still runs.
    const LockHolder* Holder() const { return m_bHolderKnown ? &m_holder : NULL; }
    // Unlocked explicitly: Windows frees a lock whose handle closes at a
    // time that "depends upon available system resources".
    void Release();

private:
    friend BOOL WriterAtWork();
    CWriterLock(const CWriterLock&);
    CWriterLock& operator=(const CWriterLock&);
    LONG Open(BOOL bWriter);
    BOOL TryLock();

    HANDLE m_hFile;
    BOOL m_bHeld;
    ULONG m_nTake;
    BOOL m_bHolderKnown;
    LockHolder m_holder;
};

// This process's user, in buffer; NULL when it cannot be read.
typedef BYTE RunningUserSid[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
PSID RunningUser(RunningUserSid& buffer);

// For those who only read (show, check): whether another writer holds the
// lock at this moment. Never waits, never makes the folder or the file;
// FALSE when it cannot be told.
BOOL WriterAtWork();
