# Settings for everything that is compiled, the libraries built from source included.

set(CMAKE_CXX_STANDARD 23)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

foreach(language C CXX)
    set(CMAKE_${language}_FLAGS_RELEASE "-O2 -DNDEBUG")
    set(CMAKE_${language}_FLAGS_DEBUG "-g1")
endforeach()

add_compile_options(-ffunction-sections -fdata-sections)
add_link_options(-Wl,--gc-sections)

# Every run starts by relocating the executable: the packed form of the table is a few kilobytes instead of 600, which
# the loader no longer has to page in.
include(CheckLinkerFlag)
check_linker_flag(CXX -Wl,-z,pack-relative-relocs MAVO_LINKER_PACKS_RELOCATIONS)
if(MAVO_LINKER_PACKS_RELOCATIONS)
    add_link_options(-Wl,-z,pack-relative-relocs)
endif()

if(MAVO_SANITIZE)
    add_compile_options(-fsanitize=${MAVO_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${MAVO_SANITIZE})
    if(MAVO_SANITIZE MATCHES "address")
        # Memory that is left to the end of the process on purpose is freed, so that every leak report is real.
        add_compile_definitions(MAVO_LEAK_CHECKED)
    endif()
endif()

# Every library is instrumented for coverage; only the fuzz targets link libFuzzer's main.
if(MAVO_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# With paths made relative to the checkout, every clone shares one cache.
find_program(CCACHE ccache)
if(CCACHE)
    set(CMAKE_C_COMPILER_LAUNCHER env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${CCACHE})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_C_COMPILER_LAUNCHER})
endif()

# Linking dominates the edit loop of the unoptimised builds.
find_program(MOLD mold)
if(MOLD AND CMAKE_BUILD_TYPE STREQUAL "Debug")
    add_link_options(-fuse-ld=mold)
endif()
