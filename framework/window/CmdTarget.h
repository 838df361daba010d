#pragma once

#include <windows.h>

// Message maps: each class that reacts to messages keeps a table of
// MessageMapEntry rows (built with MapMessage / MapCommand) and a MessageMap
// that links the table to its base class's map.

class CCmdTarget;

// What a handler takes and gives back.
enum HandlerKind
{
    HandlerVoid,        // void OnX()
    HandlerTimer,       // void OnTimer(UINT_PTR nIDEvent)
    HandlerQueryIcon,   // HCURSOR OnQueryDragIcon()
};

union HandlerPointer
{
    void (CCmdTarget::*pfnVoid)();
    void (CCmdTarget::*pfnTimer)(UINT_PTR);
    HCURSOR (CCmdTarget::*pfnQueryIcon)();
};

struct MessageMapEntry
{
    UINT nMessage;      // WM_COMMAND for commands
    UINT nID;           // command identifier; 0 for other messages
    HandlerKind nKind;
    HandlerPointer pfn;
};

struct MessageMap
{
    const MessageMap* pBaseMap;
    const MessageMapEntry* pEntries;
    size_t nCount;
};

template <class T>
MessageMapEntry MapMessage(UINT nMessage, void (T::*pfn)())
{
    MessageMapEntry entry = { nMessage, 0, HandlerVoid, {} };
    entry.pfn.pfnVoid = static_cast<void (CCmdTarget::*)()>(pfn);
    return entry;
}

template <class T>
MessageMapEntry MapMessage(UINT nMessage, void (T::*pfn)(UINT_PTR))
{
    MessageMapEntry entry = { nMessage, 0, HandlerTimer, {} };
    entry.pfn.pfnTimer = static_cast<void (CCmdTarget::*)(UINT_PTR)>(pfn);
    return entry;
}

template <class T>
MessageMapEntry MapMessage(UINT nMessage, HCURSOR (T::*pfn)())
{
    MessageMapEntry entry = { nMessage, 0, HandlerQueryIcon, {} };
    entry.pfn.pfnQueryIcon = static_cast<HCURSOR (CCmdTarget::*)()>(pfn);
    return entry;
}

template <class T>
MessageMapEntry MapCommand(UINT nID, void (T::*pfn)())
{
    MessageMapEntry entry = MapMessage(WM_COMMAND, pfn);
    entry.nID = nID;
    return entry;
}

class CCmdTarget
{
public:
    virtual ~CCmdTarget() {}

    // Looks the message up in this object's map and its bases' maps and
    // calls the handler. FALSE when no handler took the message.
    BOOL OnWndMsg(UINT nMessage, UINT nID, WPARAM wParam, LRESULT* pResult);
    BOOL OnCmdMsg(UINT nID);

protected:
    virtual const MessageMap* GetMessageMap() const { return NULL; }
};
