// tolvane: the command-line host of the component.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "args.h"
#include "backup.h"
#include "chapters.h"
#include "damage.h"
#include "disc.h"
#include "dump.h"
#include "image.h"
#include "info.h"
#include "manifest.h"
#include "module.h"
#include "os.h"
#include "output.h"
#include "rip.h"
#include "title_sets_alone.h"
#include "titles.h"

namespace {

int Run(int argc, char** argv) {
    cli::Options options;
    std::string error;
    bool parsed = cli::ParseArgs(argc, argv, options, error);
    // A rip to standard output on a terminal is a slip of the command line too,
    // told before the disc is opened.
    if (parsed && options.command == "rip" &&
        (options.output == "-" || options.chaptersFile == "-") && cli::IsTerminal(stdout)) {
        error = "standard output is a terminal; redirect it, or give a file with -o";
        parsed = false;
    }
    if (!parsed) {
        std::fprintf(stderr, "tolvane: %s\n\n%s", error.c_str(),
                     cli::Usage(options.command).c_str());
        return 2;
    }
    if (options.command == "help" || options.command == "version") {
        std::string text =
            options.command == "help" ? cli::Usage(options.helpTopic) : cli::VersionText() + "\n";
        std::fputs(text.c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (options.command == "verify") return cli::VerifyCommand(options);

    cli::Ripper ripper;
    std::string module = options.modulePath.empty() ? cli::DefaultModulePath() : options.modulePath;
    if (!ripper.Create(module, error)) {
        std::fprintf(stderr, "tolvane: %s\n", error.c_str());
        return 1;
    }
    if (!cli::ReadableKind(options.path, error)) {
        std::fprintf(stderr, "tolvane: %s\n", error.c_str());
        return 1;
    }
    // An image or a device is opened through a drive letter mapped to it.
    cli::DiscImage image;
    if (cli::IsDiscImage(options.path) && !cli::MapDiscImage(options.path, image, error)) {
        std::fprintf(stderr, "tolvane: %s\n", error.c_str());
        return 1;
    }
    const std::string disc = image.letter != 0 ? image.VideoManager() : options.path;
    // What needs no NAV-pack probe opens without them: the overview, the
    // chapter marks, and the rips of titles (a drive then reads only the
    // information files before the rip).
    const bool informationOnly =
        (options.command == "info" && !options.full) || options.command == "chapters" ||
        options.command == "backup" ||
        (options.command == "rip" &&
         (options.what == cli::Options::kTitle || options.what == cli::Options::kMain ||
          options.what == cli::Options::kAll));
    const std::string resolved = cli::ResolveDiscPath(disc);
    // What is said of a damaged disc looks at its files where they lie: in the
    // image, or in the folder of the opened information file.
    const std::filesystem::path opened = cli::FsPath(resolved);
    std::unique_ptr<cli::DiscFiles> files =
        image.letter != 0 ? cli::ImageFiles(image)
                          : cli::FolderFiles(cli::NarrowPath(opened.parent_path()));
    // No rip writes over a file it reads.
    std::vector<std::string> own;
    if (image.letter != 0) {
        own.push_back(image.source);
    } else {
        std::error_code ec;
        for (std::filesystem::directory_iterator it(
                 opened.parent_path().empty() ? std::filesystem::path(".") : opened.parent_path(),
                 ec),
             end;
             !ec && it != end; it.increment(ec))
            own.push_back(cli::NarrowPath(it->path()));
    }
    cli::ProtectFiles(std::move(own));
    // A backup copies files: the component's tables are needed only to find
    // the main title, and a drive is spared the seeks of a second mount.
    if (options.command == "backup" && options.what != cli::Options::kMain) {
        if (image.letter != 0) cli::ReportLines(cli::ImageNotes(image, *files));
        return cli::BackupCommand(nullptr, options, *files, image.letter != 0 ? &image : nullptr,
                                  resolved);
    }
    // The backup copies are compared with their information files where a
    // drive passes them. On a whole disc the information files are taken
    // before an open without probes (which then reads them again from the
    // library's cache), the backups with them in disc order, each on the way
    // to the next title set. An open that probes every cell takes the video
    // manager's and the first title set's before it (the mount has just
    // brought a drive there), the first title set's backup after the probes
    // of its VOB files, and then the other title sets in disc order. A rip of
    // titles, programs, VOBs or cells compares only the backup of the title
    // set it reads, once the rip is done; the chapter marks of one title, read
    // from its title set alone, those of the video manager and that title set.
    const bool ripOfPart = options.command == "rip" && options.what != cli::Options::kAll;
    const bool probesAll = !informationOnly && !ripOfPart;
    const bool wholeDisc =
        image.letter != 0 ||
        cli::SameNameIgnoringCase(cli::NarrowPath(opened.filename()), "VIDEO_TS.IFO");
    const bool oneTitle = (options.command == "rip" || options.command == "chapters") &&
                          options.what == cli::Options::kTitle && wholeDisc;
    const bool chaptersOfOne = oneTitle && options.command == "chapters";
    cli::BackupCheck backups;
    const auto holdEvery = [&] {
        std::vector<ULONG> every;
        for (ULONG ts = 0; ts < (probesAll ? 2 : cli::kMaxTitleSets); ++ts) every.push_back(ts);
        backups.Hold(*files, every, !probesAll);
    };
    if (wholeDisc && !ripOfPart && !chaptersOfOne) holdEvery();
    // The tool's looks at an image's files (its notes below) come before an
    // open that probes every cell: after it a drive is far from where they lie.
    if (probesAll && image.letter != 0) cli::ReportLines(cli::ImageNotes(image, *files));
    const std::string openedName =
        image.letter != 0 ? "VIDEO_TS.IFO" : cli::NarrowPath(opened.filename());
    // A rip of one title (its programs, one angle) of a whole disc, or its
    // chapter marks, reads the video manager and the one title set its title
    // table names for the title (a drive spared every other title set's
    // information file), where that open serves the command as the open of
    // every title set would; else, and for anything it cannot tell, every
    // title set is read as before.
    ULONG only = 0;
    HRESULT status = E_FAIL;
    if (oneTitle) {
        only = options.titleSetGiven
                   ? (options.titleSet >= 1 && options.titleSet <= 99 ? ULONG(options.titleSet) : 0)
                   : cli::TitleSetHoldingTitle(*files, openedName, options.title);
        if (only != 0) {
            status = cli::OpenOneTitleSet(ripper, resolved, only);
            if (FAILED(status) || !cli::OneTitleSetServes(ripper, options, *files, only)) only = 0;
        }
    }
    if (only == 0 && chaptersOfOne) holdEvery();
    if (only == 0) status = cli::OpenDisc(ripper, disc, resolved, error, informationOnly);
    if (FAILED(status) && image.letter != 0) error = cli::ImageOpenError(image, error);
    cli::NameCellsFrom(files.get());
    // What the library noted of an image (one shorter than its file system says,
    // a UDF tree that could not give a file), once, before what it explains.
    LONG openedSets = -1;
    if (SUCCEEDED(status) && FAILED(ripper->GetTitleSetCount(&openedSets))) openedSets = -1;
    if (image.letter != 0) cli::ReportLines(cli::ImageNotes(image, *files, openedSets));
    // Without the probes, VOB files that are missing, cannot be read or end before a
    // cell send the tool to a full open, which tells the damage as it always has.
    // A backup copies the files as they are, whatever their cells say.
    if (informationOnly && SUCCEEDED(status) && options.command != "backup" &&
        cli::VobFilesFallShort(ripper, *files)) {
        status = cli::OpenDisc(ripper, disc, resolved, error);
        if (FAILED(status) && image.letter != 0) error = cli::ImageOpenError(image, error);
    }
    // A title set other than the last that fails leaves the disc open without
    // it: every command says so first.
    std::vector<cli::TitleSetFailure> failures;
    if (SUCCEEDED(status))
        failures = cli::FailedTitleSets(ripper, *files, only);
    else
        failures = cli::FailedTitleSetsOfUnopened(ripper.modulePath(), *files, openedName);
    cli::ReportFailures(failures);
    // A disc that does not open whole is read title set by title set, as far
    // as they read (dump shows the tables as the component holds them).
    if (FAILED(status) && options.command != "dump" && options.command != "backup" &&
        cli::OpenTitleSetsAlone(ripper, *files, openedName, failures)) {
        if (failures.empty())
            cli::ReportLines({"the video manager could not be read (" + error +
                              "); its title sets are read one by one"});
        status = S_OK;
    }
    if (SUCCEEDED(status)) {
        cli::ReportLines(cli::TitleSetsBeside(ripper, *files));
        LONG count = 0;
        std::vector<ULONG> counted;
        if (SUCCEEDED(ripper->GetTitleSetCount(&count)))
            for (ULONG ts = 0; ts <= ULONG(count) && ts < cli::kMaxTitleSets; ++ts)
                counted.push_back(ts);
        if (ripOfPart) backups.Hold(*files, {0}, true);
        if (chaptersOfOne && only != 0) backups.Hold(*files, {0, only}, true);
        if (!wholeDisc) backups.Hold(*files, counted, true);
        cli::ReportLines(backups.Compare(ripper, *files));
        if (wholeDisc && probesAll) {
            counted.erase(counted.begin(), counted.begin() + std::min<size_t>(2, counted.size()));
            cli::ReportLines(cli::BackupsAtOdds(ripper, *files, counted));
        }
    }
    if (options.command == "dump") {
        // The document is printed even when Open fails: its status says why.
        std::fputs(cli::DumpTables(ripper, status, failures).c_str(), stdout);
        if (FAILED(status)) std::fprintf(stderr, "tolvane: %s\n", error.c_str());
        return FAILED(status) ? 1 : 0;
    }
    if (FAILED(status)) {
        std::fprintf(stderr, "tolvane: %s\n", error.c_str());
        return 1;
    }
    // What the disc's title table could not number is said once, before the command.
    cli::ReportLines(cli::NumberTitles(ripper, failures, only).problems);
    if (options.command == "info") {
        cli::ReportLines(cli::CellsWithoutEnd(ripper));
        return cli::InfoCommand(ripper, options, failures);
    }
    if (options.command == "chapters") return cli::ChaptersCommand(ripper, options, failures);
    if (options.command == "backup")
        return cli::BackupCommand(&ripper, options, *files, image.letter != 0 ? &image : nullptr,
                                  resolved);
    if (options.what == cli::Options::kAll)
        return cli::RipAllCommand(ripper, options, *files, failures);
    const int exitCode = cli::RipCommand(ripper, options, *files, failures, backups);
    cli::ReportLines(backups.Compare(ripper, *files));
    return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
    // Nothing may escape as a crash: an exception from the standard library
    // (out of memory, a file system error) becomes a message.
    try {
        cli::MatchConsoleCodePage();
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tolvane: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "tolvane: unexpected failure\n");
    }
    return 1;
}
