// isa_probe: the instruction-set paths this processor runs, one a line, as
// MRFCOST_ISA names them; `isa_probe NAME` exits 0 when the processor runs
// path NAME and 1 when not. The per-path test runs ask it (under valgrind
// too, whose processor has fewer instruction sets).
#include <cstdio>
#include <cstring>

#include "core/isa.h"

int main(int argc, char** argv)
{
    for (Isa isa : allIsas) {
        if (!isaSupported(isa))
            continue;
        if (argc < 2)
            std::printf("%s\n", isaName(isa));
        else if (std::strcmp(argv[1], isaName(isa)) == 0)
            return 0;
    }
    return argc < 2 ? 0 : 1;
}
