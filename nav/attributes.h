// Decoding of the packed video, audio and subpicture attribute fields of an
// information file into the codes of a DomainInfo. The title flavour decodes
// everything; the menu flavour allows one audio and one subpicture stream,
// copies no language codes and stores fixed values in filmMode, languageType
// and application.
#pragma once

#include "nav/byte_view.h"
#include "tolvane.h"

namespace nav {

// Largest fields a decoder reads, from the start of its field.
constexpr DWORD kVideoAttributesSize = 2;
constexpr DWORD kTitleAudioFieldSize = 2 + 8 * 8;
constexpr DWORD kTitleSubpictureFieldSize = 2 + 6 * 32;
constexpr DWORD kMenuAudioFieldSize = 2 + 8;
constexpr DWORD kMenuSubpictureFieldSize = 2 + 6;

// Each decoder reads only through `field`, which starts at the field's first
// byte (the count field for audio and subpictures), and only the entries the
// stored count covers. It writes exactly the fields it decodes and leaves the
// rest of `domain` (stream records past the count, menu language bytes,
// spare bytes) as it was.
void DecodeVideoAttributes(DomainInfo& domain, const ByteView& field, bool titleFlavour);
void DecodeAudioAttributes(DomainInfo& domain, const ByteView& field, bool titleFlavour);
void DecodeSubpictureAttributes(DomainInfo& domain, const ByteView& field, bool titleFlavour);

}  // namespace nav
