// The ripper's second view of the tables (ITolvaneTables) on every sample
// disc, field by field against what libdvdread reads from the same files:
// the title search pointers, and of every program chain its stream controls,
// palette, navigation links and the playback information of every cell.
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <dvdread/ifo_types.h>
#include <gtest/gtest.h>

#include <string>

#include "kit/module_host.h"
#include "kit/sample_discs.h"

namespace {

// The 4 stored bytes of a playback time, as one big-endian number.
ULONG Stored(const dvd_time_t& t) {
    // The cast comes before the shift so that the top byte is shifted as an unsigned number. The
    // bytes 01, 02, 03 and 44 (hex) give 0x01020344. The last byte goes in whole, with the
    // frame-rate bits that share it with the frames, so a wrong rate shows up too.
    return ULONG(t.hour) << 24 | ULONG(t.minute) << 16 | ULONG(t.second) << 8 | t.frame_u;
}

// Owns libdvdread's side of one disc. vmg stays null when either the folder or its video manager
// (title set 0) fails to open, so testing vmg alone covers both steps.
struct Disc {
    dvd_reader_t* dvd = nullptr;
    ifo_handle_t* vmg = nullptr;
    explicit Disc(const std::string& folder) {
        dvd = DVDOpen(folder.c_str());
        if (dvd != nullptr) vmg = ifoOpen(dvd, 0);
    }
    ~Disc() {
        // The IFO handle was opened through the reader, so it is closed first.
        if (vmg != nullptr) ifoClose(vmg);
        if (dvd != nullptr) DVDClose(dvd);
    }
};

// Returns a reference the caller must release. A refused query is recorded here and still returns,
// so the caller has to test for null before using the view.
ITolvaneTables* TablesOf(const kit::RipperRef& ripper) {
    ITolvaneTables* view = nullptr;
    EXPECT_EQ(ripper->QueryInterface(IID_ITolvaneTables, reinterpret_cast<void**>(&view)), S_OK);
    return view;
}

// The mismatches are recorded and the comparison goes on. The one ASSERT leaves only this
// function, so the caller continues with the next chain.
void ExpectChain(const PGCI& got, const pgc_t& want) {
    EXPECT_EQ(ULONG(got.programCount), want.nr_of_programs);
    EXPECT_EQ(got.cellCount, want.nr_of_cells);
    EXPECT_EQ(got.playbackTimeCode, Stored(want.playback_time));
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE("audio " + std::to_string(i));
        // Bit 15 marks the stream as available and bits 8 to 10 hold its number: 0x8100 is
        // available, stream 1.
        EXPECT_EQ(got.audio[i].available, (want.audio_control[i] & 0x8000) ? 1 : 0);
        EXPECT_EQ(got.audio[i].streamNumber, (want.audio_control[i] >> 8) & 7);
    }
    for (int i = 0; i < 32; ++i) {
        SCOPED_TRACE("subpicture " + std::to_string(i));
        // One byte for each display mode, with the available flag on top: 0x80010203 reads as
        // available, 4:3 stream 0, wide 1, letterbox 2 and pan and scan 3.
        const uint32_t c = want.subp_control[i];
        EXPECT_EQ(got.subpicture[i].available, (c & 0x80000000u) ? 1 : 0);
        EXPECT_EQ(ULONG(got.subpicture[i].streamNumber4x3), (c >> 24) & 0x1F);
        EXPECT_EQ(ULONG(got.subpicture[i].streamNumberWide), (c >> 16) & 0x1F);
        EXPECT_EQ(ULONG(got.subpicture[i].streamNumberLetterbox), (c >> 8) & 0x1F);
        EXPECT_EQ(ULONG(got.subpicture[i].streamNumberPanScan), c & 0x1F);
    }
    for (int i = 0; i < 16; ++i) EXPECT_EQ(got.palette[i], want.palette[i]) << "colour " << i;
    EXPECT_EQ(got.nextPgc, want.next_pgc_nr);
    EXPECT_EQ(got.previousPgc, want.prev_pgc_nr);
    EXPECT_EQ(got.goUpPgc, want.goup_pgc_nr);
    EXPECT_EQ(got.playbackMode, want.pg_playback_mode);
    EXPECT_EQ(got.stillTime, want.still_time);
    // Checked after the chain's own fields, so those are reported even without cells. A chain with
    // a cell count of 0 must have a non-null array too.
    ASSERT_NE(got.cells, nullptr);
    // The differing counts were only recorded above, so the loop stops at the smaller one and
    // reads past the end of neither array.
    for (ULONG c = 0; c < got.cellCount && c < want.nr_of_cells; ++c) {
        SCOPED_TRACE("cell " + std::to_string(c + 1));
        const C_PBI& cell = got.cells[c];
        const cell_playback_t& p = want.cell_playback[c];
        EXPECT_EQ(ULONG(cell.blockMode), p.block_mode);
        EXPECT_EQ(ULONG(cell.blockType), p.block_type);
        EXPECT_EQ(ULONG(cell.seamlessPlayback), p.seamless_play);
        EXPECT_EQ(ULONG(cell.interleaved), p.interleaved);
        EXPECT_EQ(ULONG(cell.stcDiscontinuity), p.stc_discontinuity);
        EXPECT_EQ(ULONG(cell.seamlessAngleChange), p.seamless_angle);
        EXPECT_EQ(ULONG(cell.vobuStillMode), p.playback_mode);
        EXPECT_EQ(ULONG(cell.accessRestricted), p.restricted);
        EXPECT_EQ(ULONG(cell.cellType), p.cell_type);
        EXPECT_EQ(cell.stillTime, p.still_time);
        EXPECT_EQ(cell.commandNumber, p.cell_cmd_nr);
        EXPECT_EQ(cell.playbackTimeCode, Stored(p.playback_time));
        EXPECT_EQ(cell.firstVobuStartSector, p.first_sector);
        EXPECT_EQ(cell.firstIlvuEndSector, p.first_ilvu_end_sector);
        EXPECT_EQ(cell.lastVobuStartSector, p.last_vobu_start_sector);
        EXPECT_EQ(cell.lastVobuEndSector, p.last_sector);
        // libdvdread keeps the ids in a second table, which runs parallel to the playback table
        // and takes the same index.
        EXPECT_EQ(cell.vobId, want.cell_position[c].vob_id_nr);
        EXPECT_EQ(cell.cellId, want.cell_position[c].cell_nr);
    }
}

TEST(ViewAgainstDvdread, EverySampleDiscReadsAsLibdvdreadReadsIt) {
    for (const kit::SampleDisc& sample : kit::SampleDiscs()) {
        SCOPED_TRACE(sample.name);
        const std::string folder = sample.folder();
        Disc disc(folder);
        ASSERT_NE(disc.vmg, nullptr) << "libdvdread cannot read " << folder;
        kit::RipperRef ripper = kit::RipperRef::Create();
        ASSERT_TRUE(ripper);
        ASSERT_EQ(ripper->Open(sample.ifoPath().c_str()), S_OK);
        ITolvaneTables* view = TablesOf(ripper);
        ASSERT_NE(view, nullptr);

        const TT_SRP* titles = nullptr;
        ULONG count = 0;
        ASSERT_EQ(view->GetTitleSearchTable(&titles, &count), S_OK);
        const tt_srpt_t& srpt = *disc.vmg->tt_srpt;
        // An ASSERT, since count bounds the loop that indexes both tables.
        ASSERT_EQ(count, srpt.nr_of_srpts);
        for (ULONG i = 0; i < count; ++i) {
            SCOPED_TRACE("title " + std::to_string(i + 1));
            const title_info_t& t = srpt.title[i];
            EXPECT_EQ(titles[i].titleNumber, LONG(i + 1));
            EXPECT_EQ(titles[i].angleCount, t.nr_of_angles);
            EXPECT_EQ(titles[i].chapterCount, t.nr_of_ptts);
            EXPECT_EQ(titles[i].parentalIdField, t.parental_id);
            EXPECT_EQ(titles[i].titleSet, t.title_set_nr);
            EXPECT_EQ(titles[i].titleSetTitle, t.vts_ttn);
            EXPECT_EQ(titles[i].titleSetSector, t.title_set_sector);
        }

        // Title sets count from 1; number 0 is the video manager, opened above.
        for (int ts = 1; ts <= disc.vmg->vmgi_mat->vmg_nr_of_title_sets; ++ts) {
            SCOPED_TRACE("title set " + std::to_string(ts));
            ifo_handle_t* vts = ifoOpen(disc.dvd, ts);
            ASSERT_NE(vts, nullptr);
            const pgcit_t& pgcit = *vts->vts_pgcit;
            const PGCI* pgcs = nullptr;
            ASSERT_EQ(view->GetProgramChains(ULONG(ts), &pgcs, &count), S_OK);
            ASSERT_EQ(count, pgcit.nr_of_pgci_srp);
            for (ULONG i = 0; i < count; ++i) {
                SCOPED_TRACE("PGC " + std::to_string(i + 1));
                const pgci_srp_t& srp = pgcit.pgci_srp[i];
                EXPECT_EQ(pgcs[i].titleSet, ts);
                EXPECT_EQ(pgcs[i].pgcNumber, LONG(i + 1));
                // A chain carries a status of its own beside the call's result, and here both have
                // to be S_OK.
                EXPECT_EQ(pgcs[i].status, S_OK);
                // The top bit of the entry byte is the entry flag and the low seven are the title:
                // 0x83 is an entry chain of title 3.
                EXPECT_EQ(pgcs[i].entry, srp.entry_id >> 7);
                EXPECT_EQ(pgcs[i].titleNumber, srp.entry_id & 0x7F);
                ExpectChain(pgcs[i], *srp.pgc);
            }
            // srp and the chains it points to belong to this handle, so it is closed only after
            // the last comparison.
            ifoClose(vts);
        }
        view->Release();
    }
}

}  // namespace
