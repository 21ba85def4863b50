// Line and triangle handlers of the software interpreter until they are cut
// to the screen: they end the interpretation of the half, so nothing is
// drawn unclipped on the wrong screen. Replaced as a whole by the vector and
// triangle handlers.
#include "parse.h"

LONG ZqVec(const ULONG*, ULONG, PDEV*, const ULONG*, SHORT, SHORT, ULONG) { return -1; }
LONG ZqTri(const ULONG*, ULONG, PDEV*, const ULONG*, SHORT, SHORT, ULONG) { return -1; }
