/* A minimal C host: loads the module, opens a disc and rips one title to a
 * file as a whole process, with one write per delivered chunk or, given a
 * BLOCK size, the chunks gathered into writes of BLOCK bytes. The peer
 * benchmark times it beside dd of the same VOB files.
 *   rip_host MODULE VIDEO_TS.IFO TITLE_SET TITLE OUTPUT [BLOCK] */
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "tolvane.h"

struct Target {
    int fd;
    BYTE* block; /* NULL: a write per chunk */
    size_t size, used;
};

static int WriteAll(int fd, const BYTE* data, size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        if (n <= 0) return 0;
        data += n;
        length -= (size_t)n;
    }
    return 1;
}

static HRESULT STDMETHODCALLTYPE WriteChunk(void* context, const BYTE* data, LONG length) {
    struct Target* t = (struct Target*)context;
    size_t left = (size_t)length;
    if (t->block == NULL) return WriteAll(t->fd, data, left) ? S_OK : E_FAIL;
    while (left > 0) {
        size_t n = t->size - t->used < left ? t->size - t->used : left;
        memcpy(t->block + t->used, data, n);
        t->used += n;
        data += n;
        left -= n;
        if (t->used == t->size) {
            if (!WriteAll(t->fd, t->block, t->used)) return E_FAIL;
            t->used = 0;
        }
    }
    return S_OK;
}

int main(int argc, char** argv) {
    if (argc != 6 && argc != 7) {
        fprintf(stderr, "usage: rip_host MODULE VIDEO_TS.IFO TITLE_SET TITLE OUTPUT [BLOCK]\n");
        return 2;
    }
    struct Target target = {-1, NULL, 0, 0};
    if (argc == 7) {
        target.size = (size_t)strtoul(argv[6], NULL, 10);
        target.block = target.size != 0 ? aligned_alloc(4096, (target.size + 4095) / 4096 * 4096)
                                        : NULL;
        if (target.block == NULL) return 2;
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

    target.fd = open(argv[5], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    hr = target.fd == -1 ? E_FAIL : ripper->lpVtbl->Open(ripper, argv[2]);
    if (SUCCEEDED(hr))
        hr = ripper->lpVtbl->RipTitle(ripper, WriteChunk, &target, (ULONG)atoi(argv[3]),
                                      (LONG)atoi(argv[4]));
    if (SUCCEEDED(hr) && target.used > 0 && !WriteAll(target.fd, target.block, target.used))
        hr = E_FAIL;
    if (target.fd != -1 && close(target.fd) != 0) hr = E_FAIL;
    ripper->lpVtbl->Release(ripper);
    free(target.block);
    if (FAILED(hr)) fprintf(stderr, "rip_host: status 0x%08lX\n", (unsigned long)(ULONG)hr);
    return SUCCEEDED(hr) ? 0 : 1;
}
