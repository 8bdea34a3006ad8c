# Settings every build of the modules shares: Linux, Windows and the clang
# fuzz build. Results are fixed to the bit, so no contraction into fused
# multiply-add, whatever the compiler's default.
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
add_compile_options(-Wall -Wextra -ffp-contract=off)
