// Several threads using the module at once, each with rippers of its own:
// every thread rips the same bytes as a lone ripper does, and the module's
// counters end where they started.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "kit/module_host.h"
#include "kit/sample_discs.h"
#include "kit/status_text.h"

namespace {

using kit::ModuleHost;
using kit::Status;

constexpr int kThreads = 6;

// FNV-1a over every byte delivered, in order, with the chunk count.
struct Digest {
    uint64_t hash = 1469598103934665603ull;
    uint64_t bytes = 0;
    bool operator==(const Digest& other) const {
        return hash == other.hash && bytes == other.bytes;
    }
    static HRESULT STDMETHODCALLTYPE Add(void* context, const BYTE* data, LONG length) {
        auto* digest = static_cast<Digest*>(context);
        for (LONG i = 0; i < length; ++i)
            digest->hash = (digest->hash ^ data[i]) * 1099511628211ull;
        digest->bytes += uint64_t(length);
        return S_OK;
    }
};

// Opens a disc and rips every menu VOB and every title of it into one digest;
// a failing call leaves its status in `status`.
Digest RipDisc(ITolvane2* ripper, const kit::SampleDisc& disc, HRESULT* status) {
    Digest digest;
    *status = ripper->Open(disc.ifoPath(0).c_str());
    if (FAILED(*status)) return digest;
    LONG titleSets = 0;
    ripper->GetTitleSetCount(&titleSets);
    for (ULONG n = 0; n <= ULONG(titleSets); ++n) {
        const VobInfo* vobs = nullptr;
        ULONG count = 0;
        ripper->GetMenuVobs(n, &vobs, &count);
        for (ULONG v = 0; v < count && SUCCEEDED(*status); ++v)
            *status = ripper->RipMenuVob(Digest::Add, &digest, n, vobs[v].vobId);
    }
    for (const kit::SampleTitleSet& ts : disc.titleSets)
        for (const kit::SampleTitle& title : ts.titles)
            if (SUCCEEDED(*status))
                *status = ripper->RipTitle(Digest::Add, &digest, ts.number, title.titleNumber);
    return digest;
}

class ModuleThreads : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(host().ok()) << host().error();
        ASSERT_EQ(Status(host().CanUnloadNow()), Status(S_OK));
    }
    void TearDown() override {
        EXPECT_EQ(Status(host().CanUnloadNow()), Status(S_OK))
            << "the counters did not come back to zero";
    }
    static const ModuleHost& host() { return ModuleHost::Get(); }
};

TEST_F(ModuleThreads, RippersOnSeveralThreadsRipWhatALoneRipperRips) {
    const std::vector<kit::SampleDisc>& discs = kit::SampleDiscs();
    std::vector<Digest> reference;
    {
        kit::RipperRef ripper = kit::RipperRef::Create();
        ASSERT_TRUE(ripper);
        for (const kit::SampleDisc& disc : discs) {
            HRESULT status;
            reference.push_back(RipDisc(ripper.get(), disc, &status));
            ASSERT_EQ(Status(status), Status(S_OK)) << disc.name;
            ASSERT_GT(reference.back().bytes, 0u) << disc.name;
        }
    }

    struct Outcome {
        HRESULT status = S_OK;
        std::vector<Digest> digests;
    };
    std::vector<Outcome> outcomes(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            Outcome& out = outcomes[t];
            out.digests.resize(discs.size());
            // Each thread its own class object and ripper; the discs in turn,
            // starting at a different one per thread, each ripped twice.
            ITolvane2* ripper = nullptr;
            out.status = host().CreateRipper(IID_ITolvane2, reinterpret_cast<void**>(&ripper));
            if (FAILED(out.status)) return;
            for (size_t i = 0; i < 2 * discs.size() && SUCCEEDED(out.status); ++i) {
                size_t d = (i + size_t(t)) % discs.size();
                Digest digest = RipDisc(ripper, discs[d], &out.status);
                if (i >= discs.size()) {
                    EXPECT_TRUE(digest == out.digests[d]) << "second pass";
                }
                out.digests[d] = digest;
            }
            ripper->Release();
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE("thread " + std::to_string(t));
        ASSERT_EQ(Status(outcomes[t].status), Status(S_OK));
        for (size_t d = 0; d < discs.size(); ++d)
            EXPECT_TRUE(outcomes[t].digests[d] == reference[d])
                << discs[d].name << ": " << outcomes[t].digests[d].bytes << " bytes, expected "
                << reference[d].bytes;
    }
}

// References, locks and objects counted from many threads at once end exact.
TEST_F(ModuleThreads, CountersChangedFromManyThreadsEndExact) {
    ITolvane2* shared = nullptr;
    ASSERT_EQ(Status(host().CreateRipper(IID_ITolvane2, reinterpret_cast<void**>(&shared))),
              Status(S_OK));
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            IClassFactory* factory = nullptr;
            if (FAILED(host().GetClassObject(CLSID_TolvaneRipper, IID_IClassFactory,
                                             reinterpret_cast<void**>(&factory)))) {
                ++failures;
                return;
            }
            for (int i = 0; i < 2000; ++i) {
                // One shared ripper: a reference through each of its pointers.
                ITolvane2Ex* ex = nullptr;
                if (FAILED(shared->QueryInterface(IID_ITolvane2Ex, reinterpret_cast<void**>(&ex))))
                    ++failures;
                shared->AddRef();
                if (ex != nullptr) ex->Release();
                shared->Release();
                factory->LockServer(TRUE);
                factory->LockServer(FALSE);
                // Rippers of its own, created and destroyed.
                if (i % 100 == 0) {
                    IUnknown* own = nullptr;
                    if (FAILED(factory->CreateInstance(nullptr, IID_IUnknown,
                                                       reinterpret_cast<void**>(&own))))
                        ++failures;
                    else if (own->Release() != 0)
                        ++failures;
                }
            }
            factory->Release();
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(shared->AddRef(), 2u) << "the reference count after every thread is done";
    EXPECT_EQ(shared->Release(), 1u);
    EXPECT_EQ(Status(host().CanUnloadNow()), Status(S_FALSE)) << "the shared ripper lives";
    EXPECT_EQ(shared->Release(), 0u);
}

// One ripper shared by eight threads, against its apartment registration:
// six rip a title while two open the disc again, each until it has had its
// turn a few times. Every call either runs whole, alone on the ripper, or
// finds it held and answers RIPPER_E_BUSY at once having done nothing; no
// rip ever sees tables that an Open is rebuilding.
TEST_F(ModuleThreads, OneRipperSharedByEightThreadsRunsOneCallAtATime) {
    constexpr int kRippers = 6, kOpeners = 2, kTurns = 4;
    // A hold that is never given back would make the others wait for ever:
    // give up after five minutes instead. The test takes a fraction of a
    // second alone, but its 32 turns run one after another, and under Wine on
    // a loaded machine a minute was seen to run out before the last turn.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    const kit::SampleDisc& disc = kit::SampleDiscs().front();
    const std::string ifo = disc.ifoPath(0);
    const kit::SampleTitleSet& set = disc.titleSets.front();
    const int title = set.titles.front().titleNumber;

    kit::RipperRef ripper = kit::RipperRef::Create();
    ASSERT_TRUE(ripper);
    ASSERT_EQ(Status(ripper->Open(ifo.c_str())), Status(S_OK));
    Digest reference;
    ASSERT_EQ(Status(ripper->RipTitle(Digest::Add, &reference, set.number, title)), Status(S_OK));
    ASSERT_GT(reference.bytes, 0u);

    struct Tally {
        int done = 0, busy = 0, wrong = 0;
        std::vector<std::string> unexpected;
    };
    std::vector<Tally> tallies(kRippers + kOpeners);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kRippers + kOpeners; ++t) {
        threads.emplace_back([&, t] {
            Tally& tally = tallies[t];
            const bool opener = t >= kRippers;
            while (!go.load()) std::this_thread::yield();
            while (tally.done < kTurns && std::chrono::steady_clock::now() < giveUp) {
                Digest digest;
                const HRESULT status =
                    opener ? ripper->Open(ifo.c_str())
                           : ripper->RipTitle(Digest::Add, &digest, set.number, title);
                // Each pauses after its turn and between refusals, so that no
                // thread takes the ripper again and again while the others wait.
                if (status == S_OK) {
                    ++tally.done;
                    if (!opener && !(digest == reference)) ++tally.wrong;
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                } else if (status == RIPPER_E_BUSY) {
                    ++tally.busy;
                    if (digest.bytes != 0) ++tally.wrong;  // a refused rip delivers nothing
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                } else {
                    tally.unexpected.push_back(kit::StatusText(status));
                    return;
                }
            }
        });
    }
    go = true;
    for (std::thread& thread : threads) thread.join();

    int busy = 0;
    for (int t = 0; t < kRippers + kOpeners; ++t) {
        SCOPED_TRACE("thread " + std::to_string(t));
        EXPECT_TRUE(tallies[t].unexpected.empty()) << tallies[t].unexpected.front();
        EXPECT_EQ(tallies[t].done, kTurns);
        EXPECT_EQ(tallies[t].wrong, 0) << "rips that delivered other bytes than a lone rip";
        busy += tallies[t].busy;
    }
    EXPECT_GT(busy, 0) << "the threads never met on the ripper";
    // Whatever the interleaving was, the ripper is free and whole again.
    Digest after;
    EXPECT_EQ(Status(ripper->Open(ifo.c_str())), Status(S_OK));
    EXPECT_EQ(Status(ripper->RipTitle(Digest::Add, &after, set.number, title)), Status(S_OK));
    EXPECT_TRUE(after == reference);
}

// Queries on a ripper that other threads open and rip at the same time: each
// sees the tables whole (the counts of the disc) or answers RIPPER_E_BUSY
// while an Open rebuilds them; none reads what an Open has freed. Each thread
// pauses after a refusal (and a querier after each answer), so that on two
// cores the openers get their turns instead of meeting threads that retry in
// a tight loop.
TEST_F(ModuleThreads, QueriesBesideOpensAndRipsSeeWholeTablesOrBusy) {
    constexpr int kQueriers = 3, kOpeners = 2, kRippers = 2, kOpens = 40;
    const kit::SampleDisc& disc = kit::SampleDiscNamed("ntsc_disc");
    const std::string ifo = disc.ifoPath(0);
    const kit::SampleTitleSet& set = disc.titleSets.front();
    const LONG title = set.titles.front().titleNumber;
    const LONG titleVob = set.title.vobs.front().vobId;
    const LONG menuVob = disc.vmgMenu.vobs.front().vobId;

    kit::RipperRef ripper = kit::RipperRef::Create();
    ASSERT_TRUE(ripper);
    ASSERT_EQ(Status(ripper->Open(ifo.c_str())), Status(S_OK));
    // query 0: GetTitleCells, 1: GetMenuCells, 2: GetPrograms; what each gives alone.
    auto query = [&](int which, ULONG* count) {
        const CellInfo* cells = nullptr;
        const ProgramInfo* programs = nullptr;
        switch (which) {
            case 0:
                return ripper->GetTitleCells(set.number, titleVob, &cells, count);
            case 1:
                return ripper->GetMenuCells(0, menuVob, &cells, count);
            default:
                return ripper->GetPrograms(set.number, title, &programs, count);
        }
    };
    ULONG expected[3];
    for (int q = 0; q < 3; ++q) {
        ASSERT_EQ(Status(query(q, &expected[q])), Status(S_OK)) << "query " << q;
        ASSERT_GT(expected[q], 0u);
    }
    Digest reference;
    ASSERT_EQ(Status(ripper->RipTitle(Digest::Add, &reference, set.number, title)), Status(S_OK));

    std::atomic<int> opensLeft{kOpeners};
    std::atomic<int> answered{0}, busy{0}, wrong{0}, opened{0}, ripped{0};
    std::vector<std::string> unexpected[kQueriers + kOpeners + kRippers];
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kQueriers + kOpeners + kRippers; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            if (t >= kQueriers && t < kQueriers + kOpeners) {
                for (int done = 0; done < kOpens;) {
                    HRESULT status = ripper->Open(ifo.c_str());
                    if (status == S_OK) {
                        ++done;
                        ++opened;
                    } else if (status == RIPPER_E_BUSY) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    } else {
                        unexpected[t].push_back("Open: " + kit::StatusText(status));
                        break;
                    }
                }
                --opensLeft;
                return;
            }
            for (int i = 0; opensLeft.load() > 0; ++i) {
                if (t >= kQueriers + kOpeners) {
                    Digest digest;
                    HRESULT status = ripper->RipTitle(Digest::Add, &digest, set.number, title);
                    if (status == S_OK) {
                        ++ripped;
                        if (!(digest == reference)) ++wrong;
                    } else if (status == RIPPER_E_BUSY) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    } else {
                        unexpected[t].push_back("RipTitle: " + kit::StatusText(status));
                        return;
                    }
                    continue;
                }
                const int which = (i + t) % 3;
                ULONG count = 0;
                HRESULT status = query(which, &count);
                if (status == S_OK) {
                    ++answered;
                    if (count != expected[which]) ++wrong;
                    std::this_thread::yield();
                } else if (status == RIPPER_E_BUSY) {
                    ++busy;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                } else {
                    unexpected[t].push_back("query " + std::to_string(which) + ": " +
                                            kit::StatusText(status));
                    return;
                }
            }
        });
    }
    go = true;
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kQueriers + kOpeners + kRippers; ++t)
        EXPECT_TRUE(unexpected[t].empty()) << "thread " << t << ": " << unexpected[t].front();
    EXPECT_EQ(opened.load(), kOpeners * kOpens);
    EXPECT_EQ(wrong.load(), 0) << "queries or rips that saw tables other than the disc's";
    EXPECT_GT(answered.load(), 0);
    ULONG count = 0;
    EXPECT_EQ(Status(query(2, &count)), Status(S_OK));
    EXPECT_EQ(count, expected[2]);
}

}  // namespace
