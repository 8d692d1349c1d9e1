# QuickJS with our patches, as deps::quickjs, and its unpatched shell `qjs`, which the benchmarks compare with.

# One patch for each concern, applied in the order of their numbers, so that moving to a new release is a rebase of
# each. They change only the files copied below.
file(GLOB quickjs_patches CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/quickjs/*.patch)
list(SORT quickjs_patches)
set(quickjs_patched ${PROJECT_BINARY_DIR}/quickjs)
set(quickjs_patched_files quickjs.c quickjs.h libregexp.c libunicode.c libunicode.h)

# The patches go onto a copy, so that editing one rebuilds and the unpacked source stays as released.
find_program(MAVO_PATCH patch REQUIRED)
file(MAKE_DIRECTORY ${quickjs_patched})
set(quickjs_originals ${quickjs_patched_files})
list(TRANSFORM quickjs_originals PREPEND ${quickjs_SOURCE_DIR}/)
set(quickjs_copies ${quickjs_patched_files})
list(TRANSFORM quickjs_copies PREPEND ${quickjs_patched}/)
set(quickjs_apply)
foreach(patch IN LISTS quickjs_patches)
    list(APPEND quickjs_apply
        COMMAND ${MAVO_PATCH} --quiet --force --fuzz=0 --strip=1 --directory=${quickjs_patched} --input=${patch})
endforeach()
add_custom_command(
    OUTPUT ${quickjs_copies}
    COMMAND ${CMAKE_COMMAND} -E copy ${quickjs_originals} ${quickjs_patched}
    ${quickjs_apply}
    DEPENDS ${quickjs_patches} ${quickjs_originals}
    COMMENT "Patching QuickJS"
    VERBATIM)

mavo_source_library(quickjs ${quickjs_patched} ${quickjs_patched}/quickjs.c ${quickjs_patched}/libregexp.c
    ${quickjs_patched}/libunicode.c ${quickjs_SOURCE_DIR}/dtoa.c)
target_include_directories(quickjs PRIVATE ${quickjs_SOURCE_DIR})

# Where the linker happens to place a hot loop must not change its speed: with the same instructions, the parser's scans
# over declared names took up to 1.8 times as long in one build as in another, on processors that run slowly a jump that
# crosses a 32-byte boundary or ends on one, and a short loop that straddles one. Each jump of the engine is kept within
# such a boundary (by the assembler: clang's own takes that as an option of the compiler, GNU as through it), and each
# loop starts on one, at the cost of a little padding: with the jumps alone, the scan of var declarations stayed slow.
include(CheckCCompilerFlag)
check_c_compiler_flag(-mbranches-within-32B-boundaries MAVO_CC_KEEPS_BRANCHES_WITHIN_32B)
check_c_compiler_flag(-Wa,-mbranches-within-32B-boundaries MAVO_AS_KEEPS_BRANCHES_WITHIN_32B)
if(MAVO_CC_KEEPS_BRANCHES_WITHIN_32B)
    target_compile_options(quickjs PRIVATE -mbranches-within-32B-boundaries)
elseif(MAVO_AS_KEEPS_BRANCHES_WITHIN_32B)
    target_compile_options(quickjs PRIVATE -Wa,-mbranches-within-32B-boundaries)
endif()
target_compile_options(quickjs PRIVATE -falign-loops=32)

set(qjs_files quickjs.c quickjs-libc.c qjs.c gen/repl.c gen/standalone.c dtoa.c libregexp.c libunicode.c)
list(TRANSFORM qjs_files PREPEND ${quickjs_SOURCE_DIR}/)
add_executable(qjs EXCLUDE_FROM_ALL ${qjs_files})
target_compile_options(qjs PRIVATE -O2 -w)
target_link_libraries(qjs PRIVATE ${CMAKE_DL_LIBS})

foreach(target quickjs qjs)
    target_compile_definitions(${target} PRIVATE _GNU_SOURCE QUICKJS_NG_BUILD)
    target_compile_options(${target} PRIVATE -funsigned-char)
    target_link_libraries(${target} PUBLIC m Threads::Threads)
endforeach()
