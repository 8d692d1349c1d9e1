# QuickJS with our patch, as deps::quickjs, and its unpatched shell `qjs`, which the benchmarks compare with.

set(quickjs_patch ${CMAKE_CURRENT_LIST_DIR}/quickjs.patch)
set(quickjs_patched ${PROJECT_BINARY_DIR}/quickjs)
set(quickjs_support dtoa.c libregexp.c libunicode.c)
list(TRANSFORM quickjs_support PREPEND ${quickjs_SOURCE_DIR}/)

# The patch goes onto a copy, so that editing it rebuilds and the unpacked source stays as released.
find_program(MAVO_PATCH patch REQUIRED)
file(MAKE_DIRECTORY ${quickjs_patched})
add_custom_command(
    OUTPUT ${quickjs_patched}/quickjs.c ${quickjs_patched}/quickjs.h
    COMMAND ${CMAKE_COMMAND} -E copy ${quickjs_SOURCE_DIR}/quickjs.c ${quickjs_SOURCE_DIR}/quickjs.h ${quickjs_patched}
    COMMAND ${MAVO_PATCH} --quiet --force --fuzz=0 --strip=1 --directory=${quickjs_patched} --input=${quickjs_patch}
    DEPENDS ${quickjs_patch} ${quickjs_SOURCE_DIR}/quickjs.c ${quickjs_SOURCE_DIR}/quickjs.h
    COMMENT "Patching QuickJS"
    VERBATIM)

mavo_source_library(quickjs ${quickjs_patched} ${quickjs_patched}/quickjs.c ${quickjs_support})
target_include_directories(quickjs PRIVATE ${quickjs_SOURCE_DIR})

set(qjs_files quickjs.c quickjs-libc.c qjs.c gen/repl.c gen/standalone.c)
list(TRANSFORM qjs_files PREPEND ${quickjs_SOURCE_DIR}/)
add_executable(qjs EXCLUDE_FROM_ALL ${qjs_files} ${quickjs_support})
target_compile_options(qjs PRIVATE -O2 -w)
target_link_libraries(qjs PRIVATE ${CMAKE_DL_LIBS})

foreach(target quickjs qjs)
    target_compile_definitions(${target} PRIVATE _GNU_SOURCE QUICKJS_NG_BUILD)
    target_compile_options(${target} PRIVATE -funsigned-char)
    target_link_libraries(${target} PUBLIC m Threads::Threads)
endforeach()
