// Disc images and devices as PATH: the tool maps a free drive letter to the
// image for its own process (TOLVANE_DRIVE_<LETTER>) and opens that drive's
// VIDEO_TS.IFO, so that every byte comes through the component and its
// disc-access library SORVAT.dll, which ships beside the tool.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "disc_files.h"
#include "tolvane.h"

namespace cli {

struct DiscImage {
    std::string source;  // the image file or device, as the user named it
    char letter = 0;     // the drive mapped to it; 0 when PATH is no image

    // "L:\VIDEO_TS\VIDEO_TS.IFO"
    std::string VideoManager() const;
};

// True when `path` names an image or a device rather than a folder or an
// information file: a block device, a Windows raw volume (\\.\D:), or a
// regular file large enough for a file system that is neither named nor
// made like an information file or a VOB.
bool IsDiscImage(const std::string& path);

// False with `error` when `path` exists but is neither a regular file, a
// folder nor a block device (a FIFO, a socket, a terminal): reading it could
// wait for ever, so it is refused before anything opens it.
bool ReadableKind(const std::string& path, std::string& error);

// Maps a drive letter that is neither a drive of the system nor mapped
// already to `path`, for this process. False with `error` when none is free.
bool MapDiscImage(const std::string& path, DiscImage& image, std::string& error);

// The message for an Open of the mapped image that failed (`error` being the component's message
// for it), naming the image: what the library found ("film.iso: its file system is damaged: the UDF
// file set descriptor at block 0 fails its tag checksum", "film.iso: the image ends at sector 1200
// while its file system says 2400", "film.iso: no DVD-Video file system"), or what is wrong with
// the disc inside it.
std::string ImageOpenError(const DiscImage& image, const std::string& error);

// The library's notes of the mapped image not said yet, each naming the
// image ("film.iso: its UDF file tree is damaged (...); what it cannot give
// is read from its ISO 9660 tree"), after looking up the files the component
// reads among `files` (those of the image): each is said once in a run.
// `titleSets` is the count of the video manager where the disc is open (its
// information file is then not read again), -1 where it is not.
std::vector<std::string> ImageNotes(const DiscImage& image, DiscFiles& files, LONG titleSets = -1);

// The files of the mapped image's VIDEO_TS folder, as the library beside the
// tool reads them.
std::unique_ptr<DiscFiles> ImageFiles(const DiscImage& image);

}  // namespace cli
