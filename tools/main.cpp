// tolvane: the command-line host of the component.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "args.h"
#include "chapters.h"
#include "damage.h"
#include "disc.h"
#include "dump.h"
#include "image.h"
#include "info.h"
#include "manifest.h"
#include "module.h"
#include "os.h"
#include "rip.h"
#include "titles.h"

namespace {

int Run(int argc, char** argv) {
    cli::Options options;
    std::string error;
    if (!cli::ParseArgs(argc, argv, options, error)) {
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
    // An image or a device is opened through a drive letter mapped to it.
    cli::DiscImage image;
    if (cli::IsDiscImage(options.path) && !cli::MapDiscImage(options.path, image, error)) {
        std::fprintf(stderr, "tolvane: %s\n", error.c_str());
        return 1;
    }
    const std::string disc = image.letter != 0 ? image.VideoManager() : options.path;
    const std::string resolved = cli::ResolveDiscPath(disc);
    HRESULT status = cli::OpenDisc(ripper, disc, resolved, error);
    if (FAILED(status) && image.letter != 0) error = cli::ImageOpenError(image, error);
    // What is said of a damaged disc looks at its files where they lie: in the
    // image, or in the folder of the opened information file.
    const std::filesystem::path opened = cli::FsPath(resolved);
    std::unique_ptr<cli::DiscFiles> files =
        image.letter != 0 ? cli::ImageFiles(image)
                          : cli::FolderFiles(cli::NarrowPath(opened.parent_path()));
    const std::string openedName =
        image.letter != 0 ? "VIDEO_TS.IFO" : cli::NarrowPath(opened.filename());
    // A title set other than the last that fails leaves the disc open without
    // it: every command says so first.
    std::vector<cli::TitleSetFailure> failures;
    if (SUCCEEDED(status))
        failures = cli::FailedTitleSets(ripper, *files);
    else
        failures = cli::FailedTitleSetsOfUnopened(ripper.modulePath(), *files, openedName);
    cli::ReportFailures(failures);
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
    cli::ReportLines(cli::NumberTitles(ripper, failures).problems);
    if (options.command == "info") {
        cli::ReportLines(cli::CellsWithoutEnd(ripper));
        return cli::InfoCommand(ripper, options, failures);
    }
    if (options.command == "chapters") return cli::ChaptersCommand(ripper, options, failures);
    if (options.what == cli::Options::kAll)
        return cli::RipAllCommand(ripper, options, *files, failures);
    return cli::RipCommand(ripper, options, *files, failures);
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
