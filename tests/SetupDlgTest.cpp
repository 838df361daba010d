#include "TestSupport.h"
#include "../setup/SetupDlg.h"

class Probe : public KestroveTest {};
TEST_F(Probe, P)
{
    DialogScript script({
        [&](HWND h) {
            SetDlgItemTextA(h, IDC_DELAY, "12abc");
            BOOL t = 5; UINT v = GetDlgItemInt(h, IDC_DELAY, &t, TRUE);
            printf("12abc -> %u %d\n", v, t);
            SetDlgItemTextA(h, IDC_DELAY, "  42  "); v = GetDlgItemInt(h, IDC_DELAY, &t, TRUE);
            printf("' 42 ' -> %u %d\n", v, t);
            SetDlgItemTextA(h, IDC_DELAY, "+7"); v = GetDlgItemInt(h, IDC_DELAY, &t, TRUE);
            printf("+7 -> %u %d\n", v, t);
            printf("limit %ld\n", (long)SendDlgItemMessageA(h, IDC_USERNAME, EM_GETLIMITTEXT, 0, 0));
            HWND e = CreateWindowA("Edit", "", WS_CHILD, 0,0,10,10, h, NULL, NULL, NULL);
            printf("fresh limit %ld\n", (long)SendMessageA(e, EM_GETLIMITTEXT, 0, 0));
            DestroyWindow(e);
            RECT wa, wr; SystemParametersInfoA(SPI_GETWORKAREA, 0, &wa, 0); GetWindowRect(h, &wr);
            printf("wa %ld %ld %ld %ld wr %ld %ld %ld %ld vis %d\n", wa.left, wa.top, wa.right, wa.bottom, wr.left, wr.top, wr.right, wr.bottom, IsWindowVisible(h));
            printf("focus %d active %p\n", GetDlgCtrlID(GetFocus()), GetActiveWindow());
            SetDlgItemTextA(h, IDC_DELAY, "");
            PostMessageA(GetFocus(), WM_KEYDOWN, VK_RETURN, 0);
        },
        [&](HWND h) {
            printf("boxes %zu focus %d\n", boxes.boxes.size(), GetDlgCtrlID(GetFocus()));
            PostMessageA(GetFocus(), WM_KEYDOWN, VK_ESCAPE, 0);
        },
    });
    CSetupDlg dlg;
    printf("res %d\n", (int)dlg.DoModal());
    for (auto& b : boxes.boxes) printf("box '%s' '%s' %d %d\n", b.text.c_str(), b.caption.c_str(), b.exclamation, b.okOnly);
    registry.CreateKey(SETTINGS_KEY);
    printf("default dacl %s\n", registry.Dacl(SETTINGS_KEY).c_str());
}
