// Resource identifiers of kestrove.rc

#define IDC_STATIC              -1

// Dialog templates
#define IDD_RUN                 102
#define IDD_SETUP               130

// Icons
#define IDR_MAINFRAME           128

// Controls
#define IDC_STATUS              1000
#define IDC_USERNAME            1001
#define IDC_PASSWORD            1002
#define IDC_DOMAIN              1003
#define IDC_ENABLE              1004
#define IDC_DELAY               1005
