#include "server/factory.h"

#include <new>

#include "platform/alloc.h"
#include "rip/ripper.h"
#include "server/module.h"
#include "tolvane.h"

CFactory::CFactory() { InterlockedIncrement(&objectCount); }

CFactory::~CFactory() = default;

CFactory* CFactory::New() {
    void* memory = ModuleAlloc(sizeof(CFactory));
    return memory != nullptr ? new (memory) CFactory() : nullptr;
}

HRESULT STDMETHODCALLTYPE CFactory::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IClassFactory)) {
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CFactory::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&refCount));
}

ULONG STDMETHODCALLTYPE CFactory::Release() {
    LONG count = InterlockedDecrement(&refCount);
    if (count == 0) {
        this->~CFactory();
        ModuleFree(this);
        // Last, as for a ripper: once the count is back to zero the module may
        // be unloaded, and no code of it may still be running.
        InterlockedDecrement(&objectCount);
    }
    return static_cast<ULONG>(count);
}

HRESULT STDMETHODCALLTYPE CFactory::CreateInstance(IUnknown* outer, REFIID riid, void** object) {
    // Aggregation is refused before the out pointer is looked at.
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    if (object == nullptr) return E_INVALIDARG;
    *object = nullptr;
    CRipper* ripper = CRipper::New(&objectCount);
    if (ripper == nullptr) return E_OUTOFMEMORY;
    HRESULT hr = ripper->QueryInterface(riid, object);
    // A refused interface leaves the new ripper without a reference: it goes
    // exactly as its last Release would take it.
    if (FAILED(hr)) CRipper::Delete(ripper);
    return hr;
}

HRESULT STDMETHODCALLTYPE CFactory::LockServer(BOOL lock) {
    if (lock)
        InterlockedIncrement(&lockCount);
    else
        InterlockedDecrement(&lockCount);
    return S_OK;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    if (!IsEqualGUID(clsid, CLSID_TolvaneRipper)) return CLASS_E_CLASSNOTAVAILABLE;
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    CFactory* factory = CFactory::New();
    if (factory == nullptr) return E_OUTOFMEMORY;
    // The caller's reference, if any, is the one QueryInterface adds; an
    // unsupported interface lets the class object go again.
    factory->AddRef();
    HRESULT hr = factory->QueryInterface(riid, object);
    factory->Release();
    return hr;
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow(void) {
    return objectCount == 0 && lockCount == 0 ? S_OK : S_FALSE;
}
