#include "CmdTarget.h"

BOOL CCmdTarget::OnWndMsg(UINT nMessage, UINT nID, WPARAM wParam, LRESULT* pResult)
{
    for (const MessageMap* pMap = GetMessageMap(); pMap != NULL; pMap = pMap->pBaseMap) {
        for (size_t i = 0; i < pMap->nCount; i++) {
            const MessageMapEntry& entry = pMap->pEntries[i];
            if (entry.nMessage != nMessage || entry.nID != nID)
                continue;
            switch (entry.nKind) {
            case HandlerVoid:
                (this->*entry.pfn.pfnVoid)();
                break;
            case HandlerTimer:
                (this->*entry.pfn.pfnTimer)(wParam);
                break;
            case HandlerQueryIcon:
                *pResult = reinterpret_cast<LRESULT>((this->*entry.pfn.pfnQueryIcon)());
                break;
            }
            return TRUE;
        }
    }
    return FALSE;
}

BOOL CCmdTarget::OnCmdMsg(UINT nID)
{
    LRESULT lResult = 0;
    return OnWndMsg(WM_COMMAND, nID, 0, &lResult);
}
