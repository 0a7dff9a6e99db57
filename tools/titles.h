// Titles as players number them, and the streams each one plays, from the
// component's second view of the tables (ITolvaneTables): the video
// manager's title search pointer table (TT_SRPT) numbers the titles across
// the disc; each title's program chain says which of its title set's audio
// and subpicture streams it plays, and under which stream number.
#pragma once

#include <string>
#include <vector>

#include "args.h"
#include "damage.h"
#include "module.h"
#include "tables.h"

namespace cli {

// A title with the number a user gives --title for it.
struct NumberedTitle {
    LONG discNumber = 0;  // its TT_SRPT number; 0 when it has none
    TitleRef title;
};

struct TitleNumbering {
    // True when TT_SRPT numbers the titles: --title N alone is then disc title N.
    // False for a title set opened alone, and for a disc whose TT_SRPT cannot
    // be read or numbers none of its titles: titles are numbered within their
    // title sets, as --title-set T --title N names them.
    bool disc = false;
    // The disc titles in TT_SRPT order, then the titles TT_SRPT does not reach.
    std::vector<NumberedTitle> titles;
    // TT_SRPT as read, when it numbers the titles.
    std::vector<TT_SRP> entries;
    // What could not be numbered, one line each, for standard error.
    std::vector<std::string> problems;
};

// The numbering of the open disc. Entries that name a title set of `failures`
// are left out quietly: the failure itself is reported. With `onlyTitleSet`,
// the disc was opened with that title set alone: entries naming another of
// the disc's title sets are left out quietly too (they were not read).
TitleNumbering NumberTitles(Ripper& ripper, const std::vector<TitleSetFailure>& failures = {},
                            ULONG onlyTitleSet = 0);

// The title's TT_SRPT number, 0 when it has none (or the disc numbers none).
LONG DiscNumberOf(const TitleNumbering& numbering, const TitleRef& title);

// The title's angle count as TT_SRPT gives it (AGL_Ns); 0 when the disc does
// not number the title.
LONG AngleCountOf(const TitleNumbering& numbering, const TitleRef& title);

// How a title is named to the user: "title 3" on a disc that numbers its
// titles, else "title 1 of title set 2".
std::string TitleName(const TitleNumbering& numbering, const TitleRef& title);

// The title --title N [--title-set T] names: its title set and its number
// there (whether or not the title set has it; FindTitle says), and `name`
// as the user named it ("title 3", "title 1 of title set 2").
struct NamedTitle {
    ULONG titleSet = 0;
    LONG number = 0;
    std::string name;
    bool byDiscNumber = false;  // named by its TT_SRPT number
    // A message about the title-set title, prefixed with the name the user gave
    // when that did not name the title set: "title 3: title set 2 has no title 1 ...".
    std::string About(const std::string& message) const {
        return byDiscNumber ? name + ": " + message : message;
    }
};
// False with a message when N is not a disc title.
bool NameTitle(Ripper& ripper, const Options& options, NamedTitle& title, std::string& error);

// One stream a title plays: its MPEG stream id (as ffmpeg addresses it, -1
// when the coding has none) and the title-set stream it is.
struct TitleStream {
    int index = 0;  // into the title domain's audio or subpicture records
    LONG streamId = -1;
};

// The chain's record in the second view, or null when the component has none.
const PGCI* ChainOf(Ripper& ripper, const TitleRef& title);

// The audio and subpicture streams the title's chain enables; all the title
// set declares, without stream ids, when the chain's controls are not known.
std::vector<TitleStream> TitleAudio(Ripper& ripper, const TitleRef& title);
std::vector<TitleStream> TitleSubpictures(Ripper& ripper, const TitleRef& title);

// The streams as the overview lists them: "0xa0 lpcm 1ch ja, 0x80 ac3 2ch en",
// "0x20 de"; "-" for none.
std::string AudioStreamList(Ripper& ripper, const TitleRef& title);
std::string SubpictureStreamList(Ripper& ripper, const TitleRef& title);

// "0x80", "0x1c0"; empty for -1.
std::string StreamIdText(LONG streamId);

}  // namespace cli
