// A generated disc for the rip benchmarks: one title set whose one title plays
// 16 cells of 32 MiB in four programs over VTS_01_1.VOB and VTS_01_2.VOB,
// written block by block with a NAV pack at every cell start.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "compare.h"
#include "kit/disc_writer.h"
#include "kit/temp_dir.h"

namespace bench {

// The program map below is written out for 16 cells, and kFiles must divide this number, or the
// files would hold fewer cells than the title lists.
constexpr uint32_t kCells = 16;
constexpr uint32_t kCellSectors = 16384;  // 32 MiB
constexpr uint32_t kFiles = 2;
// Widening the first factor keeps the whole product in 64 bits: 16 * 16384 * 2048 = 536,870,912
// bytes, or 512 MiB.
constexpr uint64_t kTitleBytes = uint64_t(kCells) * kCellSectors * kit::kSector;

// The constructor writes the full 512 MiB, so build one outside any timed code.
struct TitleDisc {
    kit::TempDir dir;
    std::string ifo;                // VIDEO_TS.IFO
    std::vector<std::string> vobs;  // the title's VOB files, in order

    // `program` names the benchmark in a failure message.
    explicit TitleDisc(const char* program) {
        kit::Disc disc;
        disc.titleSets.resize(1);
        kit::TitleSet& ts = disc.titleSets[0];
        kit::Pgc pgc;
        // Entry cells, counted from 1: the programs play cells 1-4, 5-8, 9-12 and 13-16.
        pgc.programMap = {1, 5, 9, 13};
        for (uint32_t c = 0; c < kCells; ++c) {
            kit::Cell cell;
            cell.vobId = 1;
            cell.cellId = static_cast<uint8_t>(c + 1);
            // Sectors count on across the files and the last one is inclusive: cell 1 is 0 to
            // 16383, and cell 9 starts at 131072, the first sector of the second file.
            cell.firstSector = c * kCellSectors;
            cell.lastSector = (c + 1) * kCellSectors - 1;
            ts.title.cells.push_back(cell);
            pgc.cells.push_back({kit::Time(0, 0, 10, 0), 1, static_cast<uint8_t>(c + 1)});
        }
        ts.pgcs = {pgc};

        std::string folder = dir.file("VIDEO_TS");
        std::string sep(1, kit::Separator());
        std::error_code ec;
        // `ec` keeps this from throwing; a folder that could not be made shows up as a failed
        // write just below.
        std::filesystem::create_directories(folder, ec);
        ifo = folder + sep + "VIDEO_TS.IFO";
        std::vector<uint8_t> vmg = kit::VmgIfoBytes(disc);
        std::vector<uint8_t> vts = kit::VtsIfoBytes(ts);
        if (!kit::WriteFile(ifo, vmg.data(), vmg.size()) ||
            !kit::WriteFile(folder + sep + "VTS_01_0.IFO", vts.data(), vts.size()))
            Fail(program, "cannot write the information files under " + folder);

        std::vector<uint8_t> nav = kit::NavPackBytes(0, 0, 0);
        // A quarter of a cell, 8 MiB, so four blocks make one cell without holding all of it in
        // memory.
        std::vector<uint8_t> block(kCellSectors * size_t(kit::kSector) / 4);
        for (uint32_t k = 0; k < kFiles; ++k) {
            vobs.push_back(folder + sep + "VTS_01_" + std::to_string(k + 1) + ".VOB");
            std::FILE* f = std::fopen(vobs.back().c_str(), "wb");
            if (f == nullptr) Fail(program, "cannot write " + vobs.back());
            // Eight whole cells to a file, so no cell straddles the two.
            for (uint32_t c = 0; c < kCells / kFiles; ++c) {
                for (int part = 0; part < 4; ++part) {
                    // Refilling the whole block also wipes the NAV pack that part 0 left at its
                    // start, so the pack must be copied in after this loop. `part + c` shifts the
                    // pattern from block to block.
                    for (size_t i = 0; i < block.size(); ++i)
                        block[i] = static_cast<BYTE>((i + part + c) * 2654435761u >> 13);
                    if (part == 0) std::memcpy(block.data(), nav.data(), nav.size());
                    if (std::fwrite(block.data(), 1, block.size(), f) != block.size())
                        Fail(program, "cannot write " + vobs.back());
                }
            }
            std::fclose(f);
        }
    }
};

}  // namespace bench
