// Probes: named branches that only some calls take (a second tile, the
// byte form left in mid-tile, ...). The fuzz build defines MRF_PROBES and
// links a recorder of the probes each call passes, so that a replay of the
// corpus can tell which of these branches it never takes; in every other
// build a probe is nothing at all.
#pragma once

#include "isa.h"

// Every probe, by name; X(name) once each.
#define MRF_PROBE_NAMES(X)                                                                                     \
    X(unaryFullTile)        /* unarycost's double path: a tile of 4 vectors of labels */                     \
    X(unarySecondTile)      /* ... and labels beyond the first tile */                                       \
    X(unaryTermChunks)      /* ... a second chunk of selected pixels */                                      \
    X(unaryThreeVectors)    /* unarycost's whole path: 3 vectors down a window column */                     \
    X(unarySpanEdge)        /* ... patch values exactly the span apart */                                    \
    X(unarySpreadWide)      /* ... whole patch values wider apart than the span */                           \
    X(pairDoubleFullTile)   /* pairtable's double path: a full tile of neighbour labels */                   \
    X(pairDoubleSecondTile) /* ... and a second tile */                                                      \
    X(boundedFullTile)      /* minpaircost's bounded path: a full tile of neighbour labels */                \
    X(boundedSecondTile)    /* ... and a second tile */                                                      \
    X(boundedSecondBlock)   /* ... a second block of node labels */                                          \
    X(openVectors78)        /* ... 7 or 8 open vectors summed together */                                    \
    X(openOverflow)         /* ... open vectors flushed to make room */                                      \
    X(wholeFullTile)        /* the whole-number tables: a full tile of node labels */                        \
    X(wholeSecondTile)      /* ... and a second tile */                                                      \
    X(wholeSecondBlock)     /* ... a second block of neighbour labels */                                     \
    X(wholeSpanEdge)        /* ... neighbour values exactly the span apart */                                \
    X(wholeSpreadWide)      /* ... whole neighbour values wider apart than the span */                       \
    X(byteMidTile)          /* ... a tile that leaves the byte form after its first label */                 \
    X(wholeCeiling)         /* minpaircost's table: a minimum that stays at 1e9 */

#define MRF_PROBE_ENUMERATOR(name) name,
enum class Probe { MRF_PROBE_NAMES(MRF_PROBE_ENUMERATOR) count };
#undef MRF_PROBE_ENUMERATOR

#ifdef MRF_PROBES
// The recorder, which the fuzz build links: probe passed on path.
void mrfProbeHit(Probe probe, Isa path);
#endif

#if defined(MRF_PROBES) && defined(MRF_PATH)
#define MRF_PROBE(name) mrfProbeHit(Probe::name, Isa::MRF_PATH)
#else
#define MRF_PROBE(name) ((void)0)
#endif
