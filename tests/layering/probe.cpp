// Compiled as part of one layer, this includes a header of a layer above it
// (or, for the tool, of the module itself); the build must refuse it.
#include LAYERING_PROBE_HEADER
