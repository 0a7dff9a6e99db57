/* A stand-in for ffmpeg.exe in the tool's Matroska tests (Windows). It takes its
 * arguments as ffmpeg does, from CommandLineToArgvW over its command line, and
 * writes into the folder TOLVANE_TEST_FFMPEG_RECORD: "args.txt" (each argument
 * in UTF-8, followed by a line end), "stdin.bin" (the bytes it read on its
 * standard input) and "chapters.txt" (the file the argument after
 * "-f ffmetadata -i" names, after "file:"). What it read goes to its output, the
 * last argument after "file:". With TOLVANE_TEST_FFMPEG_EXIT set it reads at
 * most 1000 bytes and exits with that status. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>
#include <shellapi.h>

static wchar_t record[4096];

static FILE* Open(const wchar_t* name, const wchar_t* mode) {
    wchar_t path[4200];
    if (_snwprintf(path, 4200, L"%ls\\%ls", record, name) < 0) return NULL;
    return _wfopen(path, mode);
}

/* The argument after "file:"; NULL when it has no such start. */
static const wchar_t* AfterFile(const wchar_t* arg) {
    return wcsncmp(arg, L"file:", 5) == 0 ? arg + 5 : NULL;
}

static int CopyFileBytes(const wchar_t* from, FILE* to) {
    FILE* in = _wfopen(from, L"rb");
    char buffer[65536];
    size_t n;
    if (in == NULL) return 0;
    while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) fwrite(buffer, 1, n, to);
    fclose(in);
    return 1;
}

int main(void) {
    int count = 0, i, status = 0, limited = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    wchar_t exitText[16];
    const wchar_t* output = NULL;
    FILE* f;
    char* data = NULL;
    size_t size = 0, room = 0;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);

    if (args == NULL || !GetEnvironmentVariableW(L"TOLVANE_TEST_FFMPEG_RECORD", record, 4096))
        return 100;
    if (GetEnvironmentVariableW(L"TOLVANE_TEST_FFMPEG_EXIT", exitText, 16)) {
        status = _wtoi(exitText);
        limited = 1;
    }

    f = Open(L"args.txt", L"wb");
    if (f == NULL) return 101;
    for (i = 1; i < count; ++i) {
        char text[8192];
        int n = WideCharToMultiByte(CP_UTF8, 0, args[i], -1, text, sizeof text, NULL, NULL);
        if (n <= 0) return 102;
        fprintf(f, "%s\n", text);
    }
    fclose(f);

    for (i = 1; i + 3 < count; ++i)
        if (wcscmp(args[i], L"-f") == 0 && wcscmp(args[i + 1], L"ffmetadata") == 0 &&
            wcscmp(args[i + 2], L"-i") == 0 && AfterFile(args[i + 3]) != NULL) {
            f = Open(L"chapters.txt", L"wb");
            if (f == NULL || !CopyFileBytes(AfterFile(args[i + 3]), f)) return 103;
            fclose(f);
        }

    for (;;) {
        DWORD got = 0;
        if (room - size < 65536) {
            room = room * 2 + 65536;
            data = realloc(data, room);
            if (data == NULL) return 104;
        }
        DWORD want = limited ? (DWORD)(1000 - size) : 65536;
        if (want == 0) break;
        if (!ReadFile(in, data + size, want, &got, NULL) || got == 0) break;
        size += got;
    }
    f = Open(L"stdin.bin", L"wb");
    if (f == NULL) return 105;
    fwrite(data, 1, size, f);
    fclose(f);
    if (limited) return status;

    if (count > 1) output = AfterFile(args[count - 1]);
    if (output == NULL) return 106;
    f = _wfopen(output, L"wb");
    if (f == NULL) return 107;
    fwrite(data, 1, size, f);
    return fclose(f) == 0 ? 0 : 108;
}
