/* A minimal C host: loads the module, opens a disc and rips one title to a
 * file with one write per delivered chunk, as a whole process. The peer
 * benchmark times it beside dd of the same VOB files.
 *   rip_host MODULE VIDEO_TS.IFO TITLE_SET TITLE OUTPUT */
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "tolvane.h"

static HRESULT STDMETHODCALLTYPE WriteChunk(void* context, const BYTE* data, LONG length) {
    int fd = *(int*)context;
    while (length > 0) {
        ssize_t n = write(fd, data, (size_t)length);
        if (n <= 0) return E_FAIL;
        data += n;
        length -= (LONG)n;
    }
    return S_OK;
}

int main(int argc, char** argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: rip_host MODULE VIDEO_TS.IFO TITLE_SET TITLE OUTPUT\n");
        return 2;
    }
    void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (module == NULL) {
        fprintf(stderr, "rip_host: %s\n", dlerror());
        return 3;
    }
    TolvaneDllGetClassObjectFn getClassObject;
    void* found = dlsym(module, "DllGetClassObject");
    memcpy(&getClassObject, &found, sizeof getClassObject);
    IClassFactory* factory = NULL;
    ITolvane2* ripper = NULL;
    if (getClassObject == NULL ||
        FAILED(getClassObject(&CLSID_TolvaneRipper, &IID_IClassFactory, (void**)&factory)))
        return 4;
    HRESULT hr = factory->lpVtbl->CreateInstance(factory, NULL, &IID_ITolvane2, (void**)&ripper);
    factory->lpVtbl->Release(factory);
    if (FAILED(hr)) return 4;

    int fd = open(argv[5], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    hr = fd == -1 ? E_FAIL : ripper->lpVtbl->Open(ripper, argv[2]);
    if (SUCCEEDED(hr))
        hr = ripper->lpVtbl->RipTitle(ripper, WriteChunk, &fd, (ULONG)atoi(argv[3]),
                                      (LONG)atoi(argv[4]));
    if (fd != -1 && close(fd) != 0) hr = E_FAIL;
    ripper->lpVtbl->Release(ripper);
    if (FAILED(hr)) fprintf(stderr, "rip_host: status 0x%08lX\n", (unsigned long)(ULONG)hr);
    return SUCCEEDED(hr) ? 0 : 1;
}
