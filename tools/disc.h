// Finding the information file a PATH names, opening it, and the words for
// the component's statuses.
#pragma once

#include <string>
#include <vector>

#include "module.h"

namespace cli {

class DiscFiles;

// The information file to give to Open for a PATH the user typed: a folder
// holding VIDEO_TS.IFO, a folder with a VIDEO_TS subfolder holding it, or a
// file as it stands. A path that does not exist is passed on unchanged, so
// Open reports it. On Windows '/' becomes '\'.
std::string ResolveDiscPath(const std::string& path);

// The names in a folder, listed once and kept: for a caller that looks up many.
struct FolderListing {
    bool listed = false;
    std::vector<std::string> names;
};

// The file or folder `name` in `folder`, spelt as it exists: as given, else
// the one entry that differs only in ASCII case (a copy of a disc whose
// names are lower case), the first in byte order when there are several.
// Empty when there is none. With `listing`, the folder is listed into it
// once, for every later look-up of a name not spelt as it exists.
std::string FindInFolder(const std::string& folder, const std::string& name,
                         FolderListing* listing = nullptr);

// `name` in `folder` ("" is the current folder), joined as FindInFolder joins them.
std::string InFolder(const std::string& folder, const std::string& name);

// Whether two names differ in nothing but ASCII case.
bool SameNameIgnoringCase(const std::string& a, const std::string& b);

// Opens `path`, what ResolveDiscPath made of the `input` the user typed, on
// the ripper. Returns the status of Open, with `error` set to a message
// naming the path when it fails. With `informationOnly`, reads the
// information files alone (ITolvaneOpen, no NAV-pack probes) where the module
// offers it: for the commands that show or rip nothing a probe gives.
HRESULT OpenDisc(Ripper& ripper, const std::string& input, const std::string& path,
                 std::string& error, bool informationOnly = false);

// The title set that holds disc title `title`, as the title table (TT_SRPT)
// of the video manager `vmgName` among `files` says; 0 when the file does not
// say (no such entry, a table that does not read, a title set out of 1 to 99).
// Only a guess for the open to take: the component's reading of the table decides.
ULONG TitleSetHoldingTitle(DiscFiles& files, const std::string& vmgName, LONG title);

// Opens the video manager and title set `titleSet` of the disc `path` alone,
// without the probes (ITolvaneOpen); the module's status, E_NOINTERFACE when
// it cannot.
HRESULT OpenOneTitleSet(Ripper& ripper, const std::string& path, ULONG titleSet);

// After an open without the probes: whether a VOB file the tables name is
// missing, or ends before a cell starts, which the probes of a full open
// would have found (the tool then opens fully, to say what is damaged).
bool VobFilesFallShort(Ripper& ripper, DiscFiles& files);

// "0x80040009"
std::string StatusHex(HRESULT status);

// What a failed status means, in a few words (no subject): "a file cannot
// be opened", "is not a DVD-Video information file", ...
std::string StatusText(HRESULT status);

// The longest path Open accepts, in characters.
constexpr size_t kMaxPath = 259;

}  // namespace cli
