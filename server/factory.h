// The class object of the ripper class: creates rippers and locks the server.
#pragma once

#include "platform/win32.h"

class CFactory final : public IClassFactory {
  public:
    // A new class object with no references, or null when it cannot be
    // allocated. Every live one counts in objectCount, until its memory is freed.
    static CFactory* New();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

  private:
    CFactory();
    ~CFactory();

    LONG volatile refCount = 0;
};
