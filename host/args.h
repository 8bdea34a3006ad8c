// The argument positions of the three modules, 0-based as in prhs. The
// entry points read their arguments by these names, and the tests that
// build calls use the same names.
#pragma once

enum UnaryArg {
    UNARY_M, UNARY_N, UNARY_IMG, UNARY_PATCH, UNARY_MASK, UNARY_NLAB, UNARY_LAB, UNARY_GAP,
    UNARY_NUM_IN
};

// minpaircost and pairtable take the same ten arguments. The neighbour
// label count is called L by minpaircost and nnbrlab by pairtable; here it
// is the neighbour count of either.
enum PairArg {
    PAIR_M, PAIR_N, PAIR_IMG, PAIR_NLAB, PAIR_LAB, PAIR_NNBRLAB, PAIR_NEIGHBOURLABELS, PAIR_IND1, PAIR_IND2,
    PAIR_GAP, PAIR_NUM_IN
};
