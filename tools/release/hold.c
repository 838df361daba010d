/* Holds a folder (or a file) open without leave to delete it, as any
   user's program may hold one whose entries let him read it, until its
   standard input ends; prints "held" once it holds it. */
#include <stdio.h>
#include <windows.h>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: hold PATH\n");
        return 2;
    }
    HANDLE hHeld = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (hHeld == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "%ls could not be opened: error %lu\n", argv[1], GetLastError());
        return 1;
    }
    printf("held\n");
    fflush(stdout);
    while (getchar() != EOF) {
    }
    CloseHandle(hHeld);
    return 0;
}
