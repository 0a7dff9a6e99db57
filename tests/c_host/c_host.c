/* A C host: loads the module by path, creates a ripper and calls it through
 * the vtables of the C view. Exits 0 when every call answered as expected. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tolvane.h"

#ifdef _WIN32
#include <windows.h>
/* LOAD, UNLOAD, STILL_LOADED and FIND exist in both branches with the same arguments, so main
   needs no platform test of its own. A failed load gives NULL on either side. */
#define LOAD(path) ((void*)LoadLibraryA(path))
#define UNLOAD(module) FreeLibrary((HMODULE)(module))
/* GetModuleHandleA adds no reference to the module, so asking does not change whether it stays
   loaded. */
#define STILL_LOADED(path) (GetModuleHandleA(path) != NULL)
/* fn must be a function pointer variable, since its own size decides how many bytes are copied. A
   missing export leaves it null, which main tests before the first call. */
#define FIND(module, name, fn)                                   \
    do {                                                         \
        FARPROC found = GetProcAddress((HMODULE)(module), name); \
        memcpy(&(fn), &found, sizeof(fn));                       \
    } while (0)
#else
#include <dlfcn.h>
/* RTLD_NOW binds the symbols at load time, so an unresolved one makes dlopen return NULL here and
   does not surface in a later call. RTLD_LOCAL keeps the exports out of the global scope, so they
   are reached through dlsym. */
#define LOAD(path) dlopen(path, RTLD_NOW | RTLD_LOCAL)
#define UNLOAD(module) dlclose(module)
/* RTLD_NOLOAD finds a module that is already resident and loads nothing. When it does find one it
   also adds a reference that is not given back, so this belongs after the last use of the module. */
#define STILL_LOADED(path) (dlopen(path, RTLD_NOW | RTLD_NOLOAD) != NULL)
/* POSIX gives exports as object pointers; copy the bits into the function pointer. */
#define FIND(module, name, fn)             \
    do {                                   \
        void* found = dlsym(module, name); \
        memcpy(&(fn), &found, sizeof(fn)); \
    } while (0)
#endif

/* Raised by the two Expect helpers and read once at the end of main. A failed expectation does not
   stop the run, so code that needs a result must test it again before using it. */
static int failures = 0;

/* The comparison is exact, not a SUCCEEDED test: S_FALSE where S_OK is expected counts as a
   failure. The cast through ULONG drops the sign before widening, so that a failure code is not
   sign-extended where unsigned long has 64 bits. */
static void ExpectStatus(const char* what, HRESULT expected, HRESULT actual) {
    if (expected == actual) return;
    printf("%s: expected 0x%08lX, got 0x%08lX\n", what, (unsigned long)(ULONG)expected,
           (unsigned long)(ULONG)actual);
    ++failures;
}

/* Only the text is printed on failure, never the values, so each message has to say what was
   expected. */
static void ExpectTrue(const char* what, int condition) {
    if (condition) return;
    printf("%s: expected true, got false\n", what);
    ++failures;
}

/* context must point to a LONG that the caller has set to zero. The lengths are added up, so the
   total does not depend on how many blocks a rip is split into. */
static HRESULT STDMETHODCALLTYPE CountBytes(void* context, const BYTE* data, LONG length) {
    (void)data;
    *(LONG*)context += length;
    return S_OK;
}

/* Forwards to CountBytes, so totals from the Ex and angle rips can be compared directly with those
   of the plain ones. */
static HRESULT STDMETHODCALLTYPE CountBytesEx(void* context, const BYTE* data, LONG length,
                                              LONG vobId, LONG cellId) {
    (void)vobId;
    (void)cellId;
    return CountBytes(context, data, length);
}

/* The sample PAL disc read through the C view of the records: every array
 * stride and every pointer member a C compiler lays out is used once, against
 * values the disc was authored with. */
static void ExpectSampleDisc(ITolvane2* ripper) {
    /* Both start as NULL so that a getter which fails without writing is noticed before its record
       is read. */
    const DomainInfo* domain = NULL;
    const PgcTable* table = NULL;
    const PgcInfo* pgc;
    const ProgramInfo* program;
    const CellInfo* cell;
    LONG delivered = 0;

    /* The later Expect functions open nothing themselves; they work on the disc this call leaves
       open, so this function has to run before them. */
    ExpectStatus("Open of the sample disc", S_OK,
                 ripper->lpVtbl->Open(ripper, TOLVANE_SAMPLE_DISC));
    ExpectStatus("GetTitleDomain(1)", S_OK, ripper->lpVtbl->GetTitleDomain(ripper, 1, &domain));
    if (domain == NULL) return;
    /* Language codes are compared as two bytes with memcmp, which needs no terminating zero.
       Reading audio[1] as well as audio[0] is what tests the array stride. */
    ExpectTrue("two audio streams, LPCM in Japanese then AC-3 in English",
               domain->audioCount == 2 && domain->audio[0].coding == 3 &&
                   memcmp(domain->audio[0].language, "ja", 2) == 0 &&
                   domain->audio[1].coding == 0 && memcmp(domain->audio[1].language, "en", 2) == 0);
    ExpectTrue(
        "one subpicture stream, in German",
        domain->subpictureCount == 1 && memcmp(domain->subpicture[0].language, "de", 2) == 0);
    ExpectTrue("two title VOBs of two cells and one",
               domain->vobCount == 2 && domain->vobs != NULL && domain->vobs[0].cellCount == 2 &&
                   domain->vobs[1].cellCount == 1 && domain->vobs[1].vobId == 2);
    /* ExpectTrue only records a mismatch, so the counts are tested again here: with fewer VOBs or
       cells the indexing below would run past the arrays. */
    if (domain->vobCount == 2 && domain->vobs[0].cellCount == 2 && domain->vobs[1].cellCount == 1) {
        cell = &domain->vobs[0].cells[1];
        /* endOffset is exclusive: 628736 - 239616 = 389120 bytes, the size expected of program 2
           further down. In 2048-byte sectors the cell starts at 239616 / 2048 = 117 and ends
           before 628736 / 2048 = 307. */
        ExpectTrue("VOB 1 cell 2 is bytes 239616 to 628736 of the title files",
                   cell->titleSet == 1 && cell->vobId == 1 && cell->cellId == 2 &&
                       cell->startOffset == 239616 && cell->endOffset == 628736 &&
                       cell->isMenu == 0);
        ExpectTrue("VOB 2 ends at byte 919552", domain->vobs[1].cells[0].endOffset == 919552);
    }
    ExpectStatus("GetPgcTable(1)", S_OK, ripper->lpVtbl->GetPgcTable(ripper, 1, &table));
    if (table == NULL || table->pgcCount != 2 || table->pgcs == NULL) {
        /* The condition is a constant 0 because the test was already made above; the call just
           reports the failure. The function then returns, as the rest needs both chains. */
        ExpectTrue("title set 1 has two program chains", 0);
        return;
    }
    /* Chain 2 is looked at first, then pgc is pointed back to chain 1, whose programs the
       remaining checks read. */
    pgc = &table->pgcs[1];
    ExpectTrue("chain 2 is title 2, of one program",
               pgc->titleNumber == 2 && pgc->programCount == 1);
    pgc = &table->pgcs[0];
    ExpectTrue("chain 1 is title 1, of two programs",
               pgc->titleNumber == 1 && pgc->programCount == 2 && pgc->programs != NULL);
    /* Guards programs[1] in the same way, since the expectation above does not stop the function. */
    if (pgc->programCount != 2 || pgc->programs == NULL) return;
    program = &pgc->programs[1];
    ExpectTrue("program 2 is cell 1:2, 389120 bytes",
               program->programNumber == 2 && program->totalBytes == 389120 &&
                   program->cellCount == 1 && program->cells != NULL &&
                   program->cells[0].vobId == 1 && program->cells[0].cellId == 2 &&
                   program->cells[0].startOffset == 239616);
    ExpectStatus("RipTitle(1, 1)", S_OK,
                 ripper->lpVtbl->RipTitle(ripper, CountBytes, &delivered, 1, 1));
    /* Program 2 accounts for 389120 of these bytes, which leaves 628736 - 389120 = 239616 for
       program 1, exactly the offset at which cell 1:2 starts. */
    ExpectTrue("title 1 delivers its two programs' 628736 bytes", delivered == 628736);
}

/* The second view through its C vtable, on the sample disc Open left: the
 * strides of TT_SRP, PGCI and C_PBI and the members past PGCI's arrays. */
static void ExpectSecondView(ITolvane2* ripper) {
    ITolvaneTables* view = NULL;
    const TT_SRP* titles = NULL;
    const PGCI* pgcs = NULL;
    LPCSTR label = NULL;
    /* Shared by both table getters. The first is expected to set 3 and the second 2, so a second
       call that left it alone would fail the check on the chains. */
    ULONG count = 0;

    /* A successful query adds a reference to the count shared with the primary pointer, taking it
       from 1 to 2. The Release at the end of the function is therefore expected to return 1. */
    ExpectStatus("QueryInterface(ITolvaneTables)", S_OK,
                 ripper->lpVtbl->QueryInterface(ripper, &IID_ITolvaneTables, (void**)&view));
    if (view == NULL) return;
    ExpectStatus("GetTitleSearchTable", S_OK,
                 view->lpVtbl->GetTitleSearchTable(view, &titles, &count));
    /* titleNumber counts across the disc while titleSetTitle starts again in each title set: the
       second entry is title 2 of its set, and the third, disc title 3, is title 1 of set 2. */
    ExpectTrue("three disc titles, the third title 1 of title set 2",
               count == 3 && titles != NULL && titles[2].titleNumber == 3 &&
                   titles[2].titleSet == 2 && titles[2].titleSetTitle == 1 &&
                   titles[2].chapterCount == 2 && titles[1].titleSetTitle == 2);
    ExpectStatus("GetProgramChains(1)", S_OK, view->lpVtbl->GetProgramChains(view, 1, &pgcs, &count));
    ExpectTrue("title 2 plays both audio streams and no subpicture",
               count == 2 && pgcs != NULL && pgcs[1].pgcNumber == 2 && pgcs[1].audio[0].available &&
                   pgcs[1].audio[1].available && !pgcs[1].subpicture[0].available);
    if (count == 2 && pgcs != NULL) {
        ExpectTrue("title 1 shows subpicture stream 0, palette from 0x108080",
                   pgcs[0].subpicture[0].available && pgcs[0].palette[0] == 0x108080 &&
                       pgcs[0].cellCount == 2 && pgcs[0].cells != NULL);
        /* Sector numbers here are inclusive, unlike the byte offsets in CellInfo. Sector 117
           starts at 117 * 2048 = 239616, and sector 306 ends at 307 * 2048 = 628736, so both views
           describe the same cell. */
        if (pgcs[0].cellCount == 2 && pgcs[0].cells != NULL)
            ExpectTrue("its second cell is 1:2, sectors 117 to 306",
                       pgcs[0].cells[1].vobId == 1 && pgcs[0].cells[1].cellId == 2 &&
                           pgcs[0].cells[1].firstVobuStartSector == 117 &&
                           pgcs[0].cells[1].lastVobuEndSector == 306);
    }
    /* S_FALSE is a success code, so the out pointer is still expected to be set, to an empty
       string and not to NULL. */
    ExpectStatus("GetVolumeLabel of a folder", S_FALSE, view->lpVtbl->GetVolumeLabel(view, &label));
    ExpectTrue("no label", label != NULL && label[0] == '\0');
    ExpectTrue("Release of the view leaves the primary's reference",
               view->lpVtbl->Release(view) == 1);
}

/* The angle rip through the C view: title 1 of the sample disc has no angle
 * blocks, so angle 1 is its whole title as RipTitleEx delivers it. */
static void ExpectAngles(ITolvane2* ripper) {
    ITolvaneAngles* angles = NULL;
    ITolvane2Ex* ex = NULL;
    /* Each total has its own counter starting at zero, because the callback adds to whatever is
       there. */
    LONG plain = 0, angle = 0;
    ULONGLONG bytes = 0;

    ExpectStatus("QueryInterface(ITolvaneAngles)", S_OK,
                 ripper->lpVtbl->QueryInterface(ripper, &IID_ITolvaneAngles, (void**)&angles));
    ExpectStatus("QueryInterface(ITolvane2Ex)", S_OK,
                 ripper->lpVtbl->QueryInterface(ripper, &IID_ITolvane2Ex, (void**)&ex));
    if (angles == NULL || ex == NULL) return;
    ExpectStatus("RipTitleEx", S_OK, ex->lpVtbl->RipTitleEx(ex, CountBytesEx, &plain, 1, 1));
    ExpectStatus("RipTitleAngle", S_OK,
                 angles->lpVtbl->RipTitleAngle(angles, CountBytesEx, &angle, 1, 1, 1));
    /* Without plain > 0, two rips that delivered nothing would pass as equal. */
    ExpectTrue("angle 1 is the whole title", plain > 0 && angle == plain);
    ExpectStatus("GetTitleAngleBytes", S_OK,
                 angles->lpVtbl->GetTitleAngleBytes(angles, 1, 1, 1, &bytes));
    ExpectTrue("its bytes are those delivered", bytes == (ULONGLONG)plain);
    /* With no angle blocks the title has angle 1 alone, so 2 is the first number out of range. The
       counter is not read again after this call. */
    ExpectStatus("RipTitleAngle of angle 2", RIPPER_E_INVALID,
                 angles->lpVtbl->RipTitleAngle(angles, CountBytesEx, &angle, 1, 1, 2));
    /* Both interfaces share the primary's count, which stands at 3 here. This Release brings it to
       2, so the one below can return 1; swapping them would break that expectation. */
    ex->lpVtbl->Release(ex);
    ExpectTrue("Release of the angles leaves the primary's reference",
               angles->lpVtbl->Release(angles) == 1);
}

/* The program angle rip through the C view: program 1 of that title, with
 * angle 1, is RipProgramEx's; its count follows five 32-bit arguments. */
static void ExpectProgramAngles(ITolvane2* ripper) {
    ITolvaneProgramAngles* programs = NULL;
    ITolvane2Ex* ex = NULL;
    LONG plain = 0, angle = 0;
    ULONGLONG bytes = 0;

    ExpectStatus(
        "QueryInterface(ITolvaneProgramAngles)", S_OK,
        ripper->lpVtbl->QueryInterface(ripper, &IID_ITolvaneProgramAngles, (void**)&programs));
    ExpectStatus("QueryInterface(ITolvane2Ex)", S_OK,
                 ripper->lpVtbl->QueryInterface(ripper, &IID_ITolvane2Ex, (void**)&ex));
    if (programs == NULL || ex == NULL) return;
    ExpectStatus("RipProgramEx", S_OK, ex->lpVtbl->RipProgramEx(ex, CountBytesEx, &plain, 1, 1, 1));
    /* The last argument is the angle; the three before it are the same title set, title and
       program numbers that RipProgramEx was given. */
    ExpectStatus("RipProgramAngle", S_OK,
                 programs->lpVtbl->RipProgramAngle(programs, CountBytesEx, &angle, 1, 1, 1, 1));
    /* Compares the two rips with each other and does not fix a size; by the figures in
       ExpectSampleDisc, program 1 comes to 239616 bytes. */
    ExpectTrue("angle 1 is the whole program", plain > 0 && angle == plain);
    ExpectStatus("GetProgramAngleBytes", S_OK,
                 programs->lpVtbl->GetProgramAngleBytes(programs, 1, 1, 1, 1, &bytes));
    ExpectTrue("its bytes are those delivered", bytes == (ULONGLONG)plain);
    ExpectStatus("RipProgramAngle of angle 2", RIPPER_E_INVALID,
                 programs->lpVtbl->RipProgramAngle(programs, CountBytesEx, &angle, 1, 1, 1, 2));
    /* Released before programs for the same reason as in ExpectAngles: the count goes from 3 to 2
       here and to 1 below. */
    ex->lpVtbl->Release(ex);
    ExpectTrue("Release of the program angles leaves the primary's reference",
               programs->lpVtbl->Release(programs) == 1);
}

/* Supplies a callback of the right type for the PAD mode. It reads neither argument, which is why
   a NULL context is enough. */
static HRESULT STDMETHODCALLTYPE IgnoreRange(void* context, const UnreadableRange* range) {
    (void)context;
    (void)range;
    return S_OK;
}

/* The read-error interface through its C vtable: its slots in order, and a
 * range of title set 1's VOB set (64-bit arguments after 32-bit ones). */
static void ExpectReadErrors(ITolvane2* ripper) {
    ITolvaneReadErrors* errors = NULL;
    DWORD mode = 7;
    LONG delivered = 0;

    ExpectStatus("QueryInterface(ITolvaneReadErrors)", S_OK,
                 ripper->lpVtbl->QueryInterface(ripper, &IID_ITolvaneReadErrors,
                                                (void**)&errors));
    if (errors == NULL) return;
    ExpectStatus("SetReadErrorMode(PAD)", S_OK,
                 errors->lpVtbl->SetReadErrorMode(errors, TOLVANE_READ_ERRORS_PAD, IgnoreRange,
                                                  NULL));
    ExpectStatus("GetReadErrorMode", S_OK, errors->lpVtbl->GetReadErrorMode(errors, &mode));
    ExpectTrue("the mode is PAD", mode == TOLVANE_READ_ERRORS_PAD);
    /* The last two arguments are an offset and a length, not a start and an end: 239616 + 389120 =
       628736, the end of cell 1:2. */
    ExpectStatus("RipVobSetRange(1, 0, 239616, 389120)", S_OK,
                 errors->lpVtbl->RipVobSetRange(errors, CountBytes, &delivered, 1, 0, 239616,
                                                389120));
    ExpectTrue("the range delivers cell 1:2's 389120 bytes", delivered == 389120);
    /* Sets the mode back to STOP and passes no callback, so the ripper does not go on holding
       IgnoreRange. */
    ExpectStatus("SetReadErrorMode(STOP)", S_OK,
                 errors->lpVtbl->SetReadErrorMode(errors, TOLVANE_READ_ERRORS_STOP, NULL, NULL));
    ExpectTrue("Release of the interface leaves the primary's reference",
               errors->lpVtbl->Release(errors) == 1);
}

/* The ripper is first called with no disc open, where refusals and empty results are expected, and
   only then with the sample disc. Without the module, its exports, the factory or the ripper
   nothing can be tested, so those cases return 1 at once; other mismatches are counted. */
int main(void) {
    void* module = LOAD(TOLVANE_MODULE_PATH);
    TolvaneDllGetClassObjectFn getClassObject;
    TolvaneDllCanUnloadNowFn canUnloadNow;
    IClassFactory* factory = NULL;
    ITolvane2* ripper = NULL;
    ITolvane* first = NULL;
    ITolvane2Ex* ex = NULL;
    IUnknown* identity = NULL;
    ITolvaneDiscAccess* access = NULL;
    DiscAccessState state;
    const DomainInfo* domain = NULL;
    const PgcTable* table = NULL;
    const VobInfo* vobs = NULL;
    /* count and titleSets start at values that are not expected back, so the zeros checked later
       must have been written by the calls. */
    ULONG count = 7;
    LONG titleSets = -1;
    LONG delivered = 0;

    if (module == NULL) {
        printf("cannot load %s\n", TOLVANE_MODULE_PATH);
        return 1;
    }
    FIND(module, "DllGetClassObject", getClassObject);
    FIND(module, "DllCanUnloadNow", canUnloadNow);
    if (getClassObject == NULL || canUnloadNow == NULL) {
        printf("the module does not export DllGetClassObject and DllCanUnloadNow\n");
        return 1;
    }

    ExpectStatus("DllGetClassObject", S_OK,
                 getClassObject(&CLSID_TolvaneRipper, &IID_IClassFactory, (void**)&factory));
    if (factory == NULL) return 1;
    ExpectStatus("CreateInstance", S_OK,
                 factory->lpVtbl->CreateInstance(factory, NULL, &IID_ITolvane2, (void**)&ripper));
    /* The factory is released before the ripper is used, so the ripper has to live on without it.
       A result of 0 also shows that CreateInstance left no extra reference on the factory. */
    ExpectTrue("the class object's last Release gives 0", factory->lpVtbl->Release(factory) == 0);
    if (ripper == NULL) return 1;

    /* Every slot below is reached through the C vtable, in header order. */
    ExpectStatus("Open of a missing file", RIPPER_E_INVALID,
                 ripper->lpVtbl->Open(ripper, "no such folder/VIDEO_TS.IFO"));
    ExpectStatus("GetTitleSetCount", S_OK, ripper->lpVtbl->GetTitleSetCount(ripper, &titleSets));
    ExpectTrue("no title sets before an open", titleSets == 0);

    /* That open looked for the disc-access library. With TOLVANE_EXPECT_LIBRARY
     * set (an installed module) it must have been found. */
    ExpectStatus("QueryInterface(ITolvaneDiscAccess)", S_OK,
                 ripper->lpVtbl->QueryInterface(ripper, &IID_ITolvaneDiscAccess, (void**)&access));
    if (access != NULL) {
        ExpectStatus("GetDiscAccess", S_OK, access->lpVtbl->GetDiscAccess(access, &state));
        /* Either result is accepted, since a machine may lack the library; other values mean that
           the search did not take place or ended differently. */
        ExpectTrue("the library was looked for",
                   state.library == S_OK || state.library == RIPPER_E_NO_LIBRARY);
        /* Only the presence of the variable matters; its value is not read. */
        if (getenv("TOLVANE_EXPECT_LIBRARY") != NULL) {
            ExpectStatus("the library of the installed module", S_OK, state.library);
            if (state.library != S_OK) printf("  (library status 0x%08X)\n", (unsigned)state.library);
        }
        ExpectTrue("the disc-access pointer's Release leaves the primary's reference",
                   access->lpVtbl->Release(access) == 1);
    }
    /* 99 is accepted even with no disc open and 100 is refused, which pins down the upper limit of
       the title set number. */
    ExpectStatus("HasMenuVobs(99)", S_OK, ripper->lpVtbl->HasMenuVobs(ripper, 99));
    ExpectStatus("HasMenuVobs(100)", RIPPER_E_INVALID, ripper->lpVtbl->HasMenuVobs(ripper, 100));
    ExpectStatus("GetMenuDomain", S_OK, ripper->lpVtbl->GetMenuDomain(ripper, 0, &domain));
    ExpectStatus("GetMenuVobs", S_OK, ripper->lpVtbl->GetMenuVobs(ripper, 0, &vobs, &count));
    ExpectTrue("no menu VOBs before an open", count == 0 && vobs == NULL);
    ExpectStatus("GetTitleDomain(0)", S_OK, ripper->lpVtbl->GetTitleDomain(ripper, 0, &domain));
    ExpectTrue("title domain 0 is empty", domain != NULL && domain->vobCount == 0);
    ExpectStatus("GetTitleCells", RIPPER_E_INVALID,
                 ripper->lpVtbl->GetTitleCells(ripper, 1, 1, NULL, &count));
    ExpectStatus("RipTitleVob without callback", RIPPER_E_INVALID,
                 ripper->lpVtbl->RipTitleVob(ripper, NULL, NULL, 1, 1));
    ExpectStatus("RipTitleCell", RIPPER_E_INVALID,
                 ripper->lpVtbl->RipTitleCell(ripper, CountBytes, &delivered, 1, 1, 1));
    /* 32767 is the largest signed 16-bit value. It gives an empty table and not an error, while
       the next number is refused. */
    ExpectStatus("GetPgcTable(32767)", S_OK, ripper->lpVtbl->GetPgcTable(ripper, 32767, &table));
    ExpectTrue("PGC table 32767 is empty", table != NULL && table->pgcCount == 0);
    ExpectStatus("GetPgcTable(32768)", RIPPER_E_INVALID,
                 ripper->lpVtbl->GetPgcTable(ripper, 32768, &table));
    ExpectStatus("RipProgram", RIPPER_E_INVALID,
                 ripper->lpVtbl->RipProgram(ripper, CountBytes, &delivered, 1, 1, 1));

    /* The first interface's own view reaches the same slots. */
    ExpectStatus("QueryInterface(ITolvane)", S_OK,
                 ripper->lpVtbl->QueryInterface(ripper, &IID_ITolvane, (void**)&first));
    ExpectTrue("ITolvane is the primary pointer", (void*)first == (void*)ripper);
    if (first != NULL) {
        ExpectStatus("ITolvane GetMenuCells", RIPPER_E_INVALID,
                     first->lpVtbl->GetMenuCells(first, 0, 1, NULL, &count));
        ExpectStatus("ITolvane RipMenuCell without callback", RIPPER_E_INVALID,
                     first->lpVtbl->RipMenuCell(first, NULL, NULL, 0, 1, 1));
        first->lpVtbl->Release(first);
    }

    ExpectStatus("QueryInterface(ITolvane2Ex)", S_OK,
                 ripper->lpVtbl->QueryInterface(ripper, &IID_ITolvane2Ex, (void**)&ex));
    if (ex != NULL) {
        /* The Ex interface has its own vtable pointer within the same object, so its address
           differs, unlike that of ITolvane above. */
        ExpectTrue("the Ex pointer differs from the primary", (void*)ex != (void*)ripper);
        ExpectStatus("RipTitleEx", RIPPER_E_INVALID,
                     ex->lpVtbl->RipTitleEx(ex, CountBytesEx, &delivered, 1, 1));
        ExpectStatus("RipProgramEx without callback", RIPPER_E_INVALID,
                     ex->lpVtbl->RipProgramEx(ex, NULL, NULL, 1, 1, 1));
        ExpectStatus("Ex QueryInterface(IUnknown)", S_OK,
                     ex->lpVtbl->QueryInterface(ex, &IID_IUnknown, (void**)&identity));
        /* COM requires that a query for IUnknown give the same pointer whichever interface it is
           made through; comparing these pointers is how a client tells whether two interfaces
           belong to one object. */
        ExpectTrue("IUnknown through Ex is the primary", (void*)identity == (void*)ripper);
        /* Given back before ex, so that the count falls from 3 to 2 here and the Release of ex can
           return 1. */
        if (identity != NULL) identity->lpVtbl->Release(identity);
        ExpectTrue("Release through Ex leaves the primary's reference",
                   ex->lpVtbl->Release(ex) == 1);
    }
    /* RipTitleCell, RipProgram and RipTitleEx were all given this counter with no disc open. A
       value other than 0 would mean that one of them called back before it refused. */
    ExpectTrue("nothing was delivered", delivered == 0);
    /* ExpectSampleDisc comes first because it opens the disc. Each of these functions gives back
       the interfaces it queried, which the Release count below depends on. */
    ExpectSampleDisc(ripper);
    ExpectSecondView(ripper);
    ExpectAngles(ripper);
    ExpectProgramAngles(ripper);
    ExpectReadErrors(ripper);
    /* Adds up the whole run: a reference left behind by an earlier query would make this more than
       0 and could keep DllCanUnloadNow from answering S_OK. */
    ExpectTrue("the last Release gives 0", ripper->lpVtbl->Release(ripper) == 0);
    ExpectStatus("DllCanUnloadNow", S_OK, canUnloadNow());

    /* What DllCanUnloadNow promised: the module really goes. */
    UNLOAD(module);
    ExpectTrue("the module is gone after it was freed", !STILL_LOADED(TOLVANE_MODULE_PATH));

    if (failures == 0) printf("c_host: all calls answered as expected\n");
    return failures == 0 ? 0 : 1;
}
