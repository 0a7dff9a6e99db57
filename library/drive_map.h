// Which image or device serves a drive letter.
#pragma once

#include "library/image_file.h"

namespace sorvat {

// The image or device mapped to drive `letter` (A to Z, either case): the
// environment variable TOLVANE_DRIVE_<LETTER>, else on Windows the value
// <LETTER> of the key HKEY_CURRENT_USER\Software\Tolvane\Drives. Both are
// read at each call. Empty when the letter is not mapped (an empty value
// counts as none).
NativePath MappedDevice(char letter);

}  // namespace sorvat
