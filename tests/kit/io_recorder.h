// Records what reaches the disc I/O layer's back ends: which files were
// opened (by file name), how often each was read, positioned, sized and
// closed; optionally shortens or fails one read. Attach with
// CDvdIO::SetObserver(&recorder).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "io/dvd_io.h"

namespace kit {

class IoRecorder : public DvdIOObserver {
  public:
    struct Open {
        std::string name;  // the path's last component
        bool ok;
    };

    std::vector<Open> opens;
    std::map<std::string, int> reads;                    // by file name
    std::map<std::string, std::vector<LONG>> positions;  // by file name, in call order
    std::map<std::string, int> sizes;                    // by file name
    int closes = 0;
    int openHandles = 0;  // successful opens minus closes of known handles

    // When failRead is 1 or more, that read (counted from 1 over all files)
    // reports success with `shortBy` fewer bytes, or fails when shortBy is 0.
    int failRead = 0;
    DWORD shortBy = 0;
    // Files whose name ends so (".IFO", say) have no size to give.
    std::string sizeUnknownFor;
    DWORD largestRead = 0;  // the most bytes any read asked for

    // Names of every open, successful or not, in order.
    std::vector<std::string> OpenedNames() const {
        std::vector<std::string> out;
        for (const Open& o : opens) out.push_back(o.name);
        return out;
    }
    int TotalReads() const {
        int n = 0;
        for (const auto& [name, count] : reads) n += count;
        return n;
    }

    void Opened(LPCSTR path, HANDLE result) override {
        std::string p = path;
        size_t cut = p.find_last_of("\\/");
        std::string name = cut == std::string::npos ? p : p.substr(cut + 1);
        opens.push_back({name, result != INVALID_HANDLE_VALUE});
        lastPath = p;
        if (result != INVALID_HANDLE_VALUE) {
            names_[result] = name;
            ++openHandles;
        }
    }
    void Read(HANDLE file, DWORD asked, BOOL* result, DWORD* read) override {
        ++reads[names_[file]];
        if (asked > largestRead) largestRead = asked;
        if (++readCount_ == failRead) {
            if (shortBy == 0) {
                *result = FALSE;
                *read = 0;
            } else {
                *read = asked > shortBy ? asked - shortBy : 0;
            }
        }
    }
    void Positioned(HANDLE file, LONG distance, DWORD) override {
        positions[names_[file]].push_back(distance);
    }
    void Sized(HANDLE file, DWORD* result) override {
        const std::string& name = names_[file];
        ++sizes[name];
        if (!sizeUnknownFor.empty() && name.size() >= sizeUnknownFor.size() &&
            name.compare(name.size() - sizeUnknownFor.size(), std::string::npos, sizeUnknownFor) ==
                0)
            *result = INVALID_FILE_SIZE;
    }
    void Closed(HANDLE file) override {
        ++closes;
        if (names_.erase(file) != 0) --openHandles;
    }

    std::string lastPath;  // full path of the last open

  private:
    std::map<HANDLE, std::string> names_;
    int readCount_ = 0;
};

}  // namespace kit
