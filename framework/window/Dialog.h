#pragma once

#include "Wnd.h"

class CDataExchange;

// A modal dialog built on a template of the program's resources.
class CDialog : public CWnd
{
public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = NULL);

    virtual INT_PTR DoModal();
    void EndDialog(int nResult);

    // bSaveAndValidate TRUE: controls to members; FALSE: members to controls.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    // For a wait inside a handler: the messages waiting for the program
    // handled as the dialog's own loop would. FALSE once the dialog has
    // ended (its Cancel, say) or the program is to quit: the wait ends then.
    // pDialog is the CDialog.
    static BOOL PumpWhileWaiting(void* pDialog);

protected:
    virtual void DoDataExchange(CDataExchange*) {}
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();

    void OnPaint() { Default(); }

    // Made through the W functions, so that its boxes hold what is typed and
    // pasted in any language, not the code page's approximation of it.
    BOOL m_bUnicode;

    virtual const MessageMap* GetMessageMap() const { return &messageMap; }
    static const MessageMapEntry messageEntries[];
    static const MessageMap messageMap;

private:
    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;
    BOOL m_bEnded;
};
