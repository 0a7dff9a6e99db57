// The shell's folder lookup, for the one folder the module asks for.
//
// The common program-files folder is the environment variable
// "CommonProgramFiles", the name Windows itself gives it; unset or empty, it
// is /usr/local/lib, where software installed on this machine keeps what it
// shares. An item list here is a block of the C heap
// holding the folder's path, which the shell allocator's Free gives back.
#include <stdlib.h>
#include <string.h>

#include <new>

#include "platform/win32.h"

struct _ITEMIDLIST {
    char path[MAX_PATH];
};

namespace {

constexpr char kDefaultCommonFolder[] = "/usr/local/lib";

const IID kIIDIMalloc = {0x00000002, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// The shell's allocator over the C heap. Each SHGetMalloc gives a fresh
// object with its own reference count; the last Release frees it.
class ShellMalloc final : public IMalloc {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (riid == IID_IUnknown || riid == kIIDIMalloc) {
            *object = static_cast<IMalloc*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
    ULONG STDMETHODCALLTYPE Release() override {
        LONG left = InterlockedDecrement(&references_);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }
    void* STDMETHODCALLTYPE Alloc(SIZE_T size) override { return malloc(size ? size : 1); }
    void* STDMETHODCALLTYPE Realloc(void* block, SIZE_T size) override {
        return realloc(block, size ? size : 1);
    }
    void STDMETHODCALLTYPE Free(void* block) override { free(block); }
    SIZE_T STDMETHODCALLTYPE GetSize(void* block) override {
        (void)block;
        return static_cast<SIZE_T>(-1);  // not known
    }
    int STDMETHODCALLTYPE DidAlloc(void* block) override {
        (void)block;
        return -1;  // cannot tell
    }
    void STDMETHODCALLTYPE HeapMinimize() override {}

  private:
    LONG volatile references_ = 1;
};

}  // namespace

HRESULT SHGetSpecialFolderLocation(HWND owner, int folder, LPITEMIDLIST* list) {
    (void)owner;
    if (list == nullptr) return E_INVALIDARG;
    *list = nullptr;
    if (folder != CSIDL_PROGRAM_FILES_COMMON) return E_FAIL;
    const char* path = getenv("CommonProgramFiles");
    if (path == nullptr || path[0] == '\0') path = kDefaultCommonFolder;
    size_t length = strlen(path);
    if (length >= MAX_PATH) return E_FAIL;  // no caller's buffer could take it
    auto* item = static_cast<ITEMIDLIST*>(calloc(1, sizeof(ITEMIDLIST)));
    if (item == nullptr) return E_OUTOFMEMORY;
    memcpy(item->path, path, length + 1);
    *list = item;
    return S_OK;
}

BOOL SHGetPathFromIDListA(LPCITEMIDLIST list, LPSTR path) {
    if (path == nullptr) return FALSE;
    if (list == nullptr) {
        path[0] = '\0';
        return FALSE;
    }
    size_t length = strnlen(list->path, MAX_PATH);
    if (length >= MAX_PATH) {
        path[0] = '\0';
        return FALSE;
    }
    memcpy(path, list->path, length + 1);
    return TRUE;
}

HRESULT SHGetMalloc(IMalloc** malloc) {
    if (malloc == nullptr) return E_INVALIDARG;
    *malloc = new (std::nothrow) ShellMalloc;
    return *malloc != nullptr ? S_OK : E_OUTOFMEMORY;
}
