// Every allocation an Open of a real disc makes, failed in turn: the open
// reports an allocation status (or, where the disc I/O layer could not record
// a handle, a failed open), never leaves a count without its array, leaves
// the tables empty whenever it fails, and (under the sanitizers) leaks nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "io/dvd_io.h"
#include "kit/disc_tables.h"
#include "kit/temp_dir.h"
#include "nav/navigation.h"
#include "platform/alloc.h"

namespace {

std::vector<std::string> SampleInformationFiles() {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry :
         std::filesystem::directory_iterator(kit::SourcePath("tests/data"), ec)) {
        auto vmg = entry.path() / "VIDEO_TS" / "VIDEO_TS.IFO";
        if (std::filesystem::exists(vmg)) {
            out.push_back(vmg.string());
            out.push_back((entry.path() / "VIDEO_TS" / "VTS_01_0.IFO").string());
        }
    }
    return out;
}

struct TablesDeleter {
    void operator()(NavigationTables* t) const {
        nav::ResetTables(*t);
        delete t;
    }
};
using Tables = std::unique_ptr<NavigationTables, TablesDeleter>;

class AllocSweep : public ::testing::TestWithParam<std::string> {};

TEST_P(AllocSweep, EveryAllocationFailureIsReportedAndLeavesSoundTables) {
    const std::string path = GetParam();
    const std::set<HRESULT> allowed = {S_OK, E_OUTOFMEMORY, RIPPER_E_OUT_OF_MEMORY,
                                       RIPPER_E_FILE_OPEN, RIPPER_E_INVALID};
    Tables t(new NavigationTables());
    {
        CDvdIO io;
        SetAllocFailure(0);
        ASSERT_EQ(nav::Open(*t, io, path.c_str()), S_OK) << path;
    }
    const unsigned long sites = ModuleAllocCount();
    ASSERT_GT(sites, 0u);
    RecordProperty("allocations", static_cast<int>(sites));
    nav::ResetTables(*t);

    for (unsigned long n = 1; n <= sites; ++n) {
        CDvdIO io;
        SetAllocFailure(n);
        HRESULT status = nav::Open(*t, io, path.c_str());
        SetAllocFailure(0);
        EXPECT_TRUE(allowed.count(status))
            << "allocation " << n << " of " << sites << " failed: status 0x" << std::hex << status;
        EXPECT_EQ(kit::FindCountWithoutArray(*t), "") << "allocation " << n;
        if (FAILED(status)) {
            EXPECT_EQ(kit::FindNonEmpty(*t), "") << "allocation " << n;
        }
        nav::ResetTables(*t);
    }
}

INSTANTIATE_TEST_SUITE_P(SampleDiscs, AllocSweep, ::testing::ValuesIn(SampleInformationFiles()));
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(AllocSweep);

}  // namespace
