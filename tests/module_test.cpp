// The module as a host sees it: loaded by path, entered through its exports.
#include "server/module.h"

#include <gtest/gtest.h>

#include <vector>

#include "kit/mapped_drive.h"
#include "kit/module_host.h"
#include "kit/temp_dir.h"
#include "kit/status_text.h"
#include "platform/alloc.h"
#include "tolvane.h"

namespace {

using kit::ModuleHost;
using kit::Status;

// {6E0B5C1A-91D4-4F2B-9C3E-5A7D8B2F1E04}, an identifier nobody implements.
const GUID kUnknownId = {
    0x6e0b5c1a, 0x91d4, 0x4f2b, {0x9c, 0x3e, 0x5a, 0x7d, 0x8b, 0x2f, 0x1e, 0x04}};

// Exercises a COM in-process server from two sides. The ModuleTest cases go through the exports of
// the loaded module: they ask for a class object, create rippers from it, and read return codes,
// pointers and reference counts. The fixture brackets each of them with DllCanUnloadNow, which
// must answer S_OK before and after, so a test has to give back every reference and lock it takes.
// The ModuleInProcess cases further down do without the fixture. They call the linked entry points
// directly, inject allocation failures, watch frees and check objectCount themselves.
class ModuleTest : public ::testing::Test {
  protected:
    // A fatal failure here makes GoogleTest skip the test body. A test therefore never runs
    // against a module that failed to load, nor on top of counts that an earlier test left behind.
    void SetUp() override {
        ASSERT_TRUE(host().ok()) << host().error();
        ASSERT_EQ(Status(host().CanUnloadNow()), Status(S_OK))
            << "an earlier test left objects or locks alive";
    }
    // EXPECT rather than ASSERT is enough, as nothing follows. GoogleTest calls this even when the
    // body stopped at a failed ASSERT, so a test that bails out early with references still held
    // reports a second failure here.
    void TearDown() override {
        EXPECT_EQ(Status(host().CanUnloadNow()), Status(S_OK))
            << "objects or locks are still alive after the test";
    }

    static const ModuleHost& host() { return ModuleHost::Get(); }

    // Hands the caller one reference, which the caller must release. A failed call is recorded as
    // a non-fatal failure, because ASSERT cannot be used in a function that returns a value;
    // callers therefore check the result for null before using it.
    static IClassFactory* NewFactory() {
        IClassFactory* factory = nullptr;
        HRESULT hr = host().GetClassObject(CLSID_TolvaneRipper, IID_IClassFactory,
                                           reinterpret_cast<void**>(&factory));
        EXPECT_EQ(Status(hr), Status(S_OK));
        return factory;
    }
};

TEST_F(ModuleTest, ExportsTheFourEntryPointsAndHidesTheRest) {
    for (const char* name :
         {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer"})
        EXPECT_NE(host().Export(name), nullptr) << name << " is not exported";
    // (The decorated names are those of the x86 __stdcall symbols.)
    for (const char* name : {"DllMain", "objectCount", "lockCount", "moduleInstance", "ModuleAlloc",
                             "DllGetClassObject@12", "DllCanUnloadNow@0", "DllRegisterServer@0",
                             "DllUnregisterServer@0"})
        EXPECT_EQ(host().Export(name), nullptr) << name << " is exported";
}

TEST_F(ModuleTest, ClassObjectForAnotherClassIsRefusedAndOutputUntouched) {
    // A recognisable non-null value tells an output that was left alone from one that was set to
    // null. The pointer is only compared, never dereferenced.
    void* sentinel = reinterpret_cast<void*>(0x1234);
    void* object = sentinel;
    EXPECT_EQ(Status(host().GetClassObject(kUnknownId, IID_IClassFactory, &object)),
              Status(CLASS_E_CLASSNOTAVAILABLE));
    // An unknown class and an unknown interface differ here: the wrong class leaves the output as
    // it was, while a refused interface on the right class sets it to null, as the next test
    // shows.
    EXPECT_EQ(object, sentinel);
    EXPECT_EQ(Status(host().CanUnloadNow()), Status(S_OK));
}

TEST_F(ModuleTest, ClassObjectAnswersOnlyItsTwoInterfaces) {
    struct Case {
        const char* name;
        const IID* iid;
        HRESULT expected;
    };
    const Case cases[] = {
        {"IUnknown", &IID_IUnknown, S_OK},
        {"IClassFactory", &IID_IClassFactory, S_OK},
        {"ITolvane", &IID_ITolvane, E_NOINTERFACE},
        {"ITolvane2Ex", &IID_ITolvane2Ex, E_NOINTERFACE},
        {"unknown", &kUnknownId, E_NOINTERFACE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from a non-null value means that the null check below can pass only if the call
        // really wrote to the output.
        IUnknown* object = reinterpret_cast<IUnknown*>(0x1234);
        HRESULT hr =
            host().GetClassObject(CLSID_TolvaneRipper, *c.iid, reinterpret_cast<void**>(&object));
        EXPECT_EQ(Status(hr), Status(c.expected));
        if (FAILED(hr)) {
            EXPECT_EQ(object, nullptr) << "a refused interface leaves the output null";
            // The refusal must also dispose of whatever was built to answer the request, otherwise
            // the module could never be unloaded.
            EXPECT_EQ(Status(host().CanUnloadNow()), Status(S_OK)) << "class object left alive";
            continue;
        }
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(Status(host().CanUnloadNow()), Status(S_FALSE));
        // The caller holds the only reference.
        EXPECT_EQ(object->AddRef(), 2u);
        // AddRef returned 2 and this returns 1, so exactly one reference came with the object. The
        // final Release in this loop must then reach 0 and destroy it.
        EXPECT_EQ(object->Release(), 1u);
        IUnknown* again = nullptr;
        EXPECT_EQ(Status(object->QueryInterface(kUnknownId, reinterpret_cast<void**>(&again))),
                  Status(E_NOINTERFACE));
        EXPECT_EQ(again, nullptr);
        EXPECT_EQ(object->Release(), 0u);
    }
}

// A null out pointer is turned away wherever an interface is handed out.
TEST_F(ModuleTest, NullOutPointersAreRefused) {
    EXPECT_EQ(Status(host().GetClassObject(CLSID_TolvaneRipper, IID_IClassFactory, nullptr)),
              Status(E_POINTER));
    // Both arguments are bad in this call, so the code returned reveals which one is examined
    // first.
    EXPECT_EQ(Status(host().GetClassObject(kUnknownId, IID_IClassFactory, nullptr)),
              Status(CLASS_E_CLASSNOTAVAILABLE))
        << "the class is checked first";
    IClassFactory* factory = NewFactory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(Status(factory->QueryInterface(IID_IUnknown, nullptr)), Status(E_POINTER));
    ITolvane2* ripper = nullptr;
    ASSERT_EQ(
        Status(factory->CreateInstance(nullptr, IID_ITolvane2, reinterpret_cast<void**>(&ripper))),
        Status(S_OK));
    EXPECT_EQ(Status(ripper->QueryInterface(IID_ITolvane2Ex, nullptr)), Status(E_POINTER));
    // Reaching 0 on the first Release proves that the count was still 1 after the failed query.
    EXPECT_EQ(ripper->Release(), 0u) << "a refused query took no reference";
    EXPECT_EQ(factory->Release(), 0u);
}

TEST_F(ModuleTest, EveryCallGivesADistinctClassObject) {
    IClassFactory* first = NewFactory();
    IClassFactory* second = NewFactory();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Both objects are alive at this point, so different addresses do mean different objects. Had
    // the first been released earlier, the heap could have reused its address for the second.
    EXPECT_NE(first, second);
    EXPECT_EQ(first->Release(), 0u);
    EXPECT_EQ(Status(host().CanUnloadNow()), Status(S_FALSE)) << "the second still lives";
    EXPECT_EQ(second->Release(), 0u);
}

TEST_F(ModuleTest, ARipperKeepsTheModuleLoadedAfterItsClassObjectIsGone) {
    IClassFactory* factory = NewFactory();
    ASSERT_NE(factory, nullptr);
    ITolvane2* ripper = nullptr;
    ASSERT_EQ(
        Status(factory->CreateInstance(nullptr, IID_ITolvane2, reinterpret_cast<void**>(&ripper))),
        Status(S_OK));
    // The class object goes first, which leaves the ripper as the only thing that can hold the
    // module. The next check would return S_OK if rippers were not counted.
    EXPECT_EQ(factory->Release(), 0u);
    EXPECT_EQ(Status(host().CanUnloadNow()), Status(S_FALSE));
    EXPECT_EQ(ripper->Release(), 0u);
    EXPECT_EQ(Status(host().CanUnloadNow()), Status(S_OK));
}

TEST_F(ModuleTest, LocksKeepTheModuleLoadedAndMayGoBelowZero) {
    IClassFactory* factory = NewFactory();
    ASSERT_NE(factory, nullptr);
    ASSERT_EQ(factory->Release(), 0u);  // LockServer needs no live class object in the count
    factory = NewFactory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(Status(factory->LockServer(TRUE)), Status(S_OK));
    EXPECT_EQ(Status(factory->LockServer(TRUE)), Status(S_OK));
    EXPECT_EQ(factory->Release(), 0u);
    // No object is alive here, so the locks alone give S_FALSE. They outlive the class object they
    // were taken through, which is why the unlocking below can use a new one.
    EXPECT_EQ(Status(host().CanUnloadNow()), Status(S_FALSE)) << "two locks";

    factory = NewFactory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(Status(factory->LockServer(FALSE)), Status(S_OK));
    EXPECT_EQ(Status(factory->LockServer(FALSE)), Status(S_OK));
    EXPECT_EQ(Status(factory->LockServer(FALSE)), Status(S_OK));  // nothing stops it at zero
    EXPECT_EQ(factory->Release(), 0u);
    // Two locks less three unlocks leave -1. Any value other than zero keeps the module loaded, so
    // a surplus unlock blocks unloading just as a lock does, until a further LockServer(TRUE)
    // brings the count back to 0.
    EXPECT_EQ(Status(host().CanUnloadNow()), Status(S_FALSE)) << "lock count -1";

    factory = NewFactory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(Status(factory->LockServer(TRUE)), Status(S_OK));
    EXPECT_EQ(factory->Release(), 0u);
    EXPECT_EQ(Status(host().CanUnloadNow()), Status(S_OK)) << "lock count back at 0";
}

TEST_F(ModuleTest, CreateInstanceChecksItsArgumentsInOrder) {
    IClassFactory* factory = NewFactory();
    ASSERT_NE(factory, nullptr);
    // Any non-null outer asks for aggregation; the class object merely serves as a handy valid
    // pointer.
    IUnknown* outer = reinterpret_cast<IUnknown*>(factory);

    // Aggregation is refused before the out pointer is looked at.
    EXPECT_EQ(Status(factory->CreateInstance(outer, IID_IUnknown, nullptr)),
              Status(CLASS_E_NOAGGREGATION));
    void* object = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(Status(factory->CreateInstance(outer, IID_IUnknown, &object)),
              Status(CLASS_E_NOAGGREGATION));
    // CreateInstance reports a null output as E_INVALIDARG, whereas QueryInterface and
    // DllGetClassObject report it as E_POINTER.
    EXPECT_EQ(Status(factory->CreateInstance(nullptr, IID_IUnknown, nullptr)),
              Status(E_INVALIDARG));

    // The first identifier is one the class object itself supports, which shows that the ripper
    // does not answer for its factory's interface.
    for (const IID* iid : {&IID_IClassFactory, &kUnknownId}) {
        object = reinterpret_cast<void*>(0x1234);
        EXPECT_EQ(Status(factory->CreateInstance(nullptr, *iid, &object)), Status(E_NOINTERFACE));
        EXPECT_EQ(object, nullptr);
    }
    EXPECT_EQ(factory->Release(), 0u);
    EXPECT_EQ(Status(host().CanUnloadNow()), Status(S_OK)) << "a refused ripper stayed alive";
}

TEST_F(ModuleTest, CreateInstanceHandsOutEachRipperInterface) {
    struct Case {
        const char* name;
        const IID* iid;
        // True where the interface pointer has the same address as the object's IUnknown, false
        // where it is a separate pointer into the same object.
        bool primary;
    };
    const Case cases[] = {
        {"IUnknown", &IID_IUnknown, true},
        {"ITolvane", &IID_ITolvane, true},
        {"ITolvane2", &IID_ITolvane2, true},
        {"ITolvane2Ex", &IID_ITolvane2Ex, false},
        {"ITolvaneDiscAccess", &IID_ITolvaneDiscAccess, false},
        {"ITolvaneTables", &IID_ITolvaneTables, false},
        {"ITolvaneOpen", &IID_ITolvaneOpen, false},
        {"ITolvaneAngles", &IID_ITolvaneAngles, false},
        {"ITolvaneProgramAngles", &IID_ITolvaneProgramAngles, false},
        {"ITolvaneReadErrors", &IID_ITolvaneReadErrors, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IUnknown* object = nullptr;
        ASSERT_EQ(Status(host().CreateRipper(*c.iid, reinterpret_cast<void**>(&object))),
                  Status(S_OK));
        IUnknown* primary = nullptr;
        ASSERT_EQ(Status(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&primary))),
                  Status(S_OK));
        // COM identity rests on IUnknown, so that pointer is the reference point for the
        // comparison. Comparing as IUnknown* keeps the raw address that CreateRipper stored, since
        // no conversion between interface types takes place.
        EXPECT_EQ(object == primary, c.primary);
        EXPECT_EQ(primary->Release(), 1u) << "the creator's reference is the only one";
        EXPECT_EQ(object->Release(), 0u);
    }
}

// Without the disc-access library anywhere it is looked for, a drive mapped to
// an image cannot be read; the host can tell that from a missing file.
TEST_F(ModuleTest, AHostTellsAMissingLibraryFromAMissingFile) {
    kit::RipperRef ripper = kit::RipperRef::Create();
    ASSERT_TRUE(ripper);
    ITolvaneDiscAccess* access = nullptr;
    ASSERT_EQ(Status(ripper->QueryInterface(IID_ITolvaneDiscAccess,
                                            reinterpret_cast<void**>(&access))),
              Status(S_OK));
    DiscAccessState state;
    // This method answers a null argument with the ripper's own error code, not with E_POINTER.
    EXPECT_EQ(Status(access->GetDiscAccess(nullptr)), Status(RIPPER_E_INVALID));
    ASSERT_EQ(Status(access->GetDiscAccess(&state)), Status(S_OK));
    EXPECT_EQ(Status(state.library), Status(S_FALSE)) << "nothing opened yet";
    {
        // The block ends the drive object's lifetime before the state is read again, so the checks
        // below rest on what the ripper recorded during Open.
        kit::MappedDrive drive('X', kit::SourcePath("tests/data/missing.iso"));
        EXPECT_EQ(Status(ripper->Open("X:\\VIDEO_TS\\VIDEO_TS.IFO")), Status(RIPPER_E_INVALID));
    }
    ASSERT_EQ(Status(access->GetDiscAccess(&state)), Status(S_OK));
    // Open returned only the general RIPPER_E_INVALID. The library field is what changed, from
    // S_FALSE before the attempt to RIPPER_E_NO_LIBRARY, and it gives a host the actual cause.
    EXPECT_EQ(Status(state.library), Status(RIPPER_E_NO_LIBRARY));
    EXPECT_EQ(Status(state.lastOpen), Status(S_FALSE)) << "the library served nothing";
    EXPECT_EQ(state.lastDrive, 'X');
    EXPECT_EQ(state.libraryPath[0], 0);
    // The interface holds its own reference besides the one in the ripper variable. Without this
    // Release the object would survive the test and TearDown would fail.
    access->Release();
}

TEST_F(ModuleTest, BothRipperPointersShareOneIdentityAndOneCount) {
    ITolvane2* primary = nullptr;
    ASSERT_EQ(Status(host().CreateRipper(IID_ITolvane2, reinterpret_cast<void**>(&primary))),
              Status(S_OK));
    ITolvane2Ex* ex = nullptr;
    ASSERT_EQ(Status(primary->QueryInterface(IID_ITolvane2Ex, reinterpret_cast<void**>(&ex))),
              Status(S_OK));
    EXPECT_NE(static_cast<void*>(ex), static_cast<void*>(primary));

    // Through the Ex pointer, every primary identifier gives the primary pointer.
    for (const IID* iid : {&IID_IUnknown, &IID_ITolvane, &IID_ITolvane2}) {
        void* object = nullptr;
        ASSERT_EQ(Status(ex->QueryInterface(*iid, &object)), Status(S_OK));
        EXPECT_EQ(object, static_cast<void*>(primary));
        // Gives back the reference that QueryInterface just added. It can go through primary
        // because object was shown to be the same pointer, and it keeps the count at two for the
        // checks below.
        primary->Release();
    }
    void* sameEx = nullptr;
    ASSERT_EQ(Status(ex->QueryInterface(IID_ITolvane2Ex, &sameEx)), Status(S_OK));
    EXPECT_EQ(sameEx, static_cast<void*>(ex));
    ex->Release();

    // Unknown identifiers fail the same way through either pointer.
    for (IUnknown* unknown : {static_cast<IUnknown*>(primary), static_cast<IUnknown*>(ex)}) {
        void* object = reinterpret_cast<void*>(0x1234);
        EXPECT_EQ(Status(unknown->QueryInterface(IID_IClassFactory, &object)),
                  Status(E_NOINTERFACE));
        EXPECT_EQ(object, nullptr);
    }

    // One count: the primary's reference and the Ex reference make two.
    EXPECT_EQ(ex->AddRef(), 3u);
    // The reference was added through ex and is dropped through primary, which works only with a
    // shared count. The sequence runs 2, 3, 2, 3, 2, 1, 0; separate counts would part from it at
    // the first step.
    EXPECT_EQ(primary->Release(), 2u);
    EXPECT_EQ(primary->AddRef(), 3u);
    EXPECT_EQ(ex->Release(), 2u);
    EXPECT_EQ(primary->Release(), 1u);
    EXPECT_EQ(Status(host().CanUnloadNow()), Status(S_FALSE)) << "the Ex reference keeps it";
    EXPECT_EQ(ex->Release(), 0u) << "the last Release through the second pointer destroys it";
}

// ---------------------------------------------------------------------------
// The same entry points linked into this program, where allocation failures
// can be injected and the counters read.

TEST(ModuleInProcess, EveryFailedAllocationIsReportedAndLeavesNothingAlive) {
    ASSERT_EQ(objectCount, 0);
    // Count the allocations of a class object and a ripper, then fail each in turn.
    SetAllocFailure(0);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(Status(DllGetClassObject(CLSID_TolvaneRipper, IID_IClassFactory,
                                       reinterpret_cast<void**>(&factory))),
              Status(S_OK));
    // Allocations made by DllGetClassObject alone. The counter keeps running through
    // CreateInstance, so subtracting this value later gives the ripper's share: readings of 1 and
    // then 4, say, would mean 1 and 3.
    unsigned long sites = ModuleAllocCount();
    IUnknown* ripper = nullptr;
    ASSERT_EQ(
        Status(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&ripper))),
        Status(S_OK));
    ripper->Release();
    factory->Release();
    unsigned long creationSites = ModuleAllocCount() - sites;
    // With a zero in either count the matching loop below would not run, and the test would pass
    // without having injected anything.
    ASSERT_GE(sites, 1u);
    ASSERT_GE(creationSites, 1u);

    for (unsigned long n = 1; n <= sites; ++n) {
        // Numbering starts afresh with each call, so n picks the nth allocation of the attempt
        // that follows.
        SetAllocFailure(n);
        void* object = reinterpret_cast<void*>(0x1234);
        EXPECT_EQ(Status(DllGetClassObject(CLSID_TolvaneRipper, IID_IClassFactory, &object)),
                  Status(E_OUTOFMEMORY))
            << "allocation " << n;
        EXPECT_EQ(object, nullptr);
        EXPECT_EQ(objectCount, 0);
    }
    // Injection is switched off so that the class object needed by the second loop can be created.
    // It stays alive throughout that loop, hence the expected count of 1 there instead of 0.
    SetAllocFailure(0);
    ASSERT_EQ(Status(DllGetClassObject(CLSID_TolvaneRipper, IID_IClassFactory,
                                       reinterpret_cast<void**>(&factory))),
              Status(S_OK));
    for (unsigned long n = 1; n <= creationSites; ++n) {
        SetAllocFailure(n);
        void* object = reinterpret_cast<void*>(0x1234);
        EXPECT_EQ(Status(factory->CreateInstance(nullptr, IID_ITolvane2, &object)),
                  Status(E_OUTOFMEMORY))
            << "allocation " << n;
        EXPECT_EQ(object, nullptr);
        EXPECT_EQ(objectCount, 1) << "only the class object is alive";
    }
    // The setting outlives the test, so it has to be cleared before other code allocates through
    // the module.
    SetAllocFailure(0);
    factory->Release();
    EXPECT_EQ(objectCount, 0);
}

// The object count seen as each block of the module goes back to the heap.
std::vector<LONG> countsAtFree;
// Runs at the moment a block is given back, so it captures whether the object being destroyed is
// still included in objectCount.
void RecordCountAtFree(void*) { countsAtFree.push_back(LONG(objectCount)); }

// A host may unload the module as soon as DllCanUnloadNow allows it: an object
// that leaves the count before its memory is freed would still be running code
// that is no longer mapped. So each object is freed first and uncounted last.
TEST(ModuleInProcess, ObjectsLeaveTheCountOnlyAfterTheirMemoryIsFreed) {
    ASSERT_EQ(objectCount, 0);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(Status(DllGetClassObject(CLSID_TolvaneRipper, IID_IClassFactory,
                                       reinterpret_cast<void**>(&factory))),
              Status(S_OK));
    IUnknown* ripper = nullptr;
    ASSERT_EQ(
        Status(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&ripper))),
        Status(S_OK));

    countsAtFree.clear();
    // The observer is installed for a single Release, which keeps frees from other steps out of
    // the record.
    SetFreeObserver(RecordCountAtFree);
    factory->Release();
    SetFreeObserver(nullptr);
    // Comparing the whole vector also checks that exactly one block was freed. The 2 stands for
    // the class object and the ripper; a class object uncounted too early would have recorded 1.
    EXPECT_EQ(countsAtFree, std::vector<LONG>{2}) << "the class object, freed while counted";
    EXPECT_EQ(objectCount, 1);

    countsAtFree.clear();
    SetFreeObserver(RecordCountAtFree);
    ripper->Release();
    SetFreeObserver(nullptr);
    // Calling back() on an empty vector is undefined, so the test must stop here if no free was
    // seen.
    ASSERT_FALSE(countsAtFree.empty());
    // Only the last entry is compared, which leaves room for the ripper to free other blocks
    // before its own. The 1 is the ripper itself, as the class object has already gone.
    EXPECT_EQ(countsAtFree.back(), 1) << "the ripper's own block, freed while counted";
    EXPECT_EQ(objectCount, 0);
}

TEST(ModuleInProcess, DllMainKeepsTheInstanceHandleWhateverTheReason) {
    // The handle is a global shared with the rest of the program, so the real value is kept and
    // put back after the loop.
    HINSTANCE saved = moduleInstance;
    HINSTANCE fake = reinterpret_cast<HINSTANCE>(0x5000);
    for (DWORD reason : {DLL_THREAD_ATTACH, DLL_THREAD_DETACH, DLL_PROCESS_DETACH}) {
        // Clearing the handle before each call makes every reason prove itself; otherwise the
        // value stored in the first round would satisfy the later ones.
        moduleInstance = nullptr;
        EXPECT_TRUE(DllMain(fake, reason, nullptr)) << "reason " << reason;
        EXPECT_EQ(moduleInstance, fake) << "reason " << reason;
    }
    moduleInstance = saved;
#ifndef _WIN32
    // The load-time constructor gave DllMain this program's own handle.
    EXPECT_NE(moduleInstance, nullptr);
#endif
}

}  // namespace
