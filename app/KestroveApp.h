#pragma once

#include "../framework/window/WinApp.h"

// Picks the mode from the command line: runs the setup or the run window,
// or removes automatic logon, which needs no window.
class CKestroveApp : public CWinApp
{
public:
    CKestroveApp();
    virtual BOOL InitInstance();

protected:
    virtual const MessageMap* GetMessageMap() const { return &messageMap; }
    static const MessageMapEntry messageEntries[];
    static const MessageMap messageMap;
};
