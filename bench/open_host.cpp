// A minimal host: loads the module, opens a disc and walks every table it
// hands out, as a whole process. The benchmark script times it beside lsdvd.
//   open_host MODULE PATH
#include <cstdio>

#include "tolvane.h"

#ifdef _WIN32
// Both branches define the same two macros, with an export coming back as a plain void pointer, so
// main casts it once and has no platform code of its own.
#define LoadModule(path) LoadLibraryA(path)
#define FindExport(module, name) reinterpret_cast<void*>(GetProcAddress(module, name))
using Module = HMODULE;
#else
#include <dlfcn.h>
#define LoadModule(path) dlopen(path, RTLD_NOW | RTLD_LOCAL)
#define FindExport(module, name) dlsym(module, name)
using Module = void*;
#endif

namespace {

// Reads a value from every cell of every VOB, so the sum depends on the whole table and the reads
// cannot be dropped. The arithmetic is unsigned, so a large total wraps harmlessly. `d` must come
// from a call that succeeded.
unsigned long long WalkDomain(const DomainInfo* d) {
    unsigned long long sum = static_cast<unsigned long long>(d->audioCount + d->subpictureCount);
    for (ULONG v = 0; v < d->vobCount; ++v) {
        const VobInfo& vob = d->vobs[v];
        for (ULONG c = 0; c < vob.cellCount; ++c) sum += vob.cells[c].endOffset + vob.cells[c].startPtm;
    }
    return sum;
}

}  // namespace

// Exit status: 0 when the disc opened, 1 when Open failed, 2 for wrong usage, 3 when the module or
// its export cannot be found, 4 when no factory or ripper could be made.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: open_host MODULE PATH\n");
        return 2;
    }
    Module module = LoadModule(argv[1]);
    if (module == nullptr) return 3;
    auto getClassObject = reinterpret_cast<TolvaneDllGetClassObjectFn>(
        FindExport(module, "DllGetClassObject"));
    if (getClassObject == nullptr) return 3;
    IClassFactory* factory = nullptr;
    if (FAILED(getClassObject(CLSID_TolvaneRipper, IID_IClassFactory,
                              reinterpret_cast<void**>(&factory))))
        return 4;
    ITolvane2* ripper = nullptr;
    HRESULT hr =
        factory->CreateInstance(nullptr, IID_ITolvane2, reinterpret_cast<void**>(&ripper));
    // Released before `hr` is tested, so the factory is dropped whether or not a ripper was
    // created.
    factory->Release();
    if (FAILED(hr)) return 4;

    hr = ripper->Open(argv[2]);
    unsigned long long sum = 0;
    if (SUCCEEDED(hr)) {
        // DVD title sets are numbered 1 to 99, and 0 stands for the video manager. Numbers for
        // which a call fails are skipped, so gaps do not end the walk.
        for (ULONG n = 0; n < 100; ++n) {
            const DomainInfo* d = nullptr;
            if (SUCCEEDED(ripper->GetMenuDomain(n, &d))) sum += WalkDomain(d);
            if (SUCCEEDED(ripper->GetTitleDomain(n, &d))) sum += WalkDomain(d);
            const PgcInfo* pgcs = nullptr;
            ULONG count = 0;
            if (FAILED(ripper->GetPgcs(n, &pgcs, &count))) continue;
            for (ULONG p = 0; p < count; ++p) {
                for (ULONG g = 0; g < pgcs[p].programCount; ++g) {
                    sum += pgcs[p].programs[g].totalBytes + pgcs[p].programs[g].duration;
                }
            }
        }
    }
    ripper->Release();
    // Printing the sum makes the walk's result observable. `hr` is still the status of Open, as
    // failures within the walk never touch it.
    std::printf("status 0x%08lx walk %llu\n", static_cast<unsigned long>(hr), sum);
    return SUCCEEDED(hr) ? 0 : 1;
}
