// A Windows host that finds the ripper through the registry: CoCreateInstance,
// then every title of one title set ripped, in title order, into one file. An
// Open that fails is followed by what the disc-access library did, if anything.
// Usage: com_host IFO-PATH TITLE-SET OUTPUT-FILE
#include <objbase.h>
#include <stdio.h>
#include <stdlib.h>

#include "tolvane.h"  // brings windows.h

namespace {

HRESULT STDMETHODCALLTYPE Write(void* context, const BYTE* data, LONG length) {
    FILE* out = static_cast<FILE*>(context);
    return fwrite(data, 1, size_t(length), out) == size_t(length) ? S_OK : E_FAIL;
}

int Fail(const char* what, HRESULT status) {
    fprintf(stderr, "com_host: %s: 0x%08lX\n", what, static_cast<unsigned long>(status));
    return 1;
}

// After a failed Open: whether the disc-access library could not be loaded, or
// loaded and refused the file (for an image on a mapped drive, no such item).
void SayWhatTheLibraryDid(ITolvane2* ripper) {
    ITolvaneDiscAccess* access = nullptr;
    if (FAILED(ripper->QueryInterface(IID_ITolvaneDiscAccess, reinterpret_cast<void**>(&access))))
        return;
    DiscAccessState state = {};
    if (SUCCEEDED(access->GetDiscAccess(&state))) {
        if (state.library == RIPPER_E_NO_LIBRARY)
            fprintf(stderr, "com_host: the disc-access library could not be loaded\n");
        else if (state.library == S_OK && FAILED(state.lastOpen))
            fprintf(stderr, "com_host: the disc-access library (%s) refused the file on %c: (0x%08lX)\n",
                    state.libraryPath, state.lastDrive ? state.lastDrive : '?',
                    static_cast<unsigned long>(state.lastOpen));
    }
    access->Release();
}

int Run(const char* ifo, ULONG titleSet, FILE* out) {
    ITolvane2* ripper = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_TolvaneRipper, nullptr, CLSCTX_INPROC_SERVER, IID_ITolvane2,
                                  reinterpret_cast<void**>(&ripper));
    if (FAILED(hr)) return Fail("CoCreateInstance", hr);
    int result = 0;
    const PgcInfo* pgcs = nullptr;
    ULONG count = 0;
    if (FAILED(hr = ripper->Open(ifo))) {
        result = Fail("Open", hr);
        SayWhatTheLibraryDid(ripper);
    }
    else if (FAILED(hr = ripper->GetPgcs(titleSet, &pgcs, &count)) || count == 0)
        result = Fail("GetPgcs (or no chains)", hr);
    // Titles are numbered from 1; a title's first chain is the one ripped.
    for (LONG title = 1; result == 0; ++title) {
        bool exists = false;
        for (ULONG i = 0; i < count; ++i) exists = exists || pgcs[i].titleNumber == title;
        if (!exists) break;
        if (FAILED(hr = ripper->RipTitle(Write, out, titleSet, title)))
            result = Fail("RipTitle", hr);
    }
    ripper->Release();
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: com_host IFO-PATH TITLE-SET OUTPUT-FILE\n");
        return 2;
    }
    FILE* out = fopen(argv[3], "wb");
    if (out == nullptr) {
        fprintf(stderr, "com_host: cannot write %s\n", argv[3]);
        return 1;
    }
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(hr)) return Fail("CoInitializeEx", hr);
    int result = Run(argv[1], strtoul(argv[2], nullptr, 10), out);
    CoUninitialize();
    if (fclose(out) != 0) result = 1;
    return result;
}
