// Opens a disc made from the fuzzer's input both ways (whole disc and title
// set), walks every table it can reach and streams every cell, checking the
// invariants a host relies on: no count without its array, chunks of 1 to
// 65536 bytes, and never more bytes from a cell than its VOB files hold.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "disc_image.h"
#include "io/dvd_io.h"
#include "nav/navigation.h"
#include "nav/tables.h"
#include "stream/streamer.h"

namespace {

struct Workspace {
    std::string dir;
    Workspace() {
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/tolvane-fuzz-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()) == nullptr) abort();
        dir = buf.data();
        dir += '/';
    }
};

struct Sink {
    unsigned long long delivered = 0;
    unsigned long long checksum = 0;
};

HRESULT STDMETHODCALLTYPE Consume(void* context, const BYTE* data, LONG length) {
    if (length < 1 || length > 65536) abort();
    auto* sink = static_cast<Sink*>(context);
    for (LONG i = 0; i < length; ++i) sink->checksum += data[i];
    sink->delivered += static_cast<unsigned long long>(length);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE ConsumeEx(void* context, const BYTE* data, LONG length, LONG, LONG) {
    return Consume(context, data, length);
}

void StreamAndCheck(CDvdIO& io, const NavigationTables& t, const CellInfo& cell,
                    unsigned long long bound, bool extended) {
    Sink sink;
    StreamCell(io, t.basePath, extended ? nullptr : Consume, extended ? ConsumeEx : nullptr, &sink,
               &cell);
    if (sink.delivered > bound) abort();
}

void CheckDomain(CDvdIO& io, const NavigationTables& t, const DomainInfo& d,
                 unsigned long long bound) {
    if (d.audioCount < -1 || d.audioCount > 8) abort();
    if (d.subpictureCount < -1 || d.subpictureCount > 32) abort();
    if (d.vobCount != 0 && d.vobs == nullptr) abort();
    for (ULONG v = 0; v < d.vobCount; ++v) {
        const VobInfo& vob = d.vobs[v];
        if (vob.cellCount != 0 && vob.cells == nullptr) abort();
        for (ULONG c = 0; c < vob.cellCount; ++c) StreamAndCheck(io, t, vob.cells[c], bound, false);
    }
}

void Walk(CDvdIO& io, const NavigationTables& t, const std::vector<std::string>& files) {
    unsigned long long menuBound = 0, titleBound = 0;
    for (size_t i = 2; i < fuzz::kDiscFileCount; ++i) {
        (i < 4 ? menuBound : titleBound) += files[i].size();
    }
    for (int n = 0; n < kTitleSetSlots; ++n) {
        CheckDomain(io, t, t.menuDomains[n], menuBound);
        CheckDomain(io, t, t.titleDomains[n], titleBound);
        const PgcTable& table = t.pgcTables[n];
        if (table.pgcCount > t.pgcAllocated[n]) abort();
        if (table.pgcCount != 0 && table.pgcs == nullptr) abort();
        for (ULONG p = 0; p < table.pgcCount; ++p) {
            const PgcInfo& pgc = table.pgcs[p];
            if (pgc.programCount != 0 && pgc.programs == nullptr) abort();
            for (ULONG g = 0; g < pgc.programCount; ++g) {
                const ProgramInfo& program = pgc.programs[g];
                if (program.cellCount != 0 && program.cells == nullptr) abort();
                if (program.cellCount > 255) abort();
                for (ULONG c = 0; c < program.cellCount; ++c) {
                    StreamAndCheck(io, t, program.cells[c], titleBound, true);
                }
            }
        }
    }
    for (int n = kTitleSetSlots; n < kPgcTableSlots; ++n) {
        if (t.pgcTables[n].pgcCount != 0 || t.pgcTables[n].pgcs != nullptr) abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Workspace ws;
    static auto* tables = static_cast<NavigationTables*>(calloc(1, sizeof(NavigationTables)));

    std::vector<std::string> files = fuzz::UnpackDisc(data, size);
    for (size_t i = 0; i < fuzz::kDiscFileCount; ++i) {
        std::string path = ws.dir + fuzz::kDiscFiles[i];
        unlink(path.c_str());
        if (files[i].empty()) continue;  // an absent file is a case of its own
        FILE* f = fopen(path.c_str(), "wb");
        if (f == nullptr) abort();
        fwrite(files[i].data(), 1, files[i].size(), f);
        fclose(f);
    }

    CDvdIO io;
    for (const char* name : {"VIDEO_TS.IFO", "VTS_01_0.IFO"}) {
        std::string path = ws.dir + name;
        nav::Open(*tables, io, path.c_str());
        Walk(io, *tables, files);
        nav::ResetTables(*tables);
    }
    return 0;
}
