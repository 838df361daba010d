#pragma once

#include "../framework/window/WinApp.h"

// Picks the mode from the command line and runs that mode's one window.
class CKestroveApp : public CWinApp
{
public:
    virtual BOOL InitInstance();

protected:
    virtual const MessageMap* GetMessageMap() const { return &messageMap; }
    static const MessageMapEntry messageEntries[];
    static const MessageMap messageMap;
};
