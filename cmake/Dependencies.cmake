# Every third-party library, as a target named deps::<name>. All of them link statically.

include(FetchContent)
find_package(Threads REQUIRED)

# --- From the distribution ---

function(mavo_system_library name)
    add_library(deps::${name} INTERFACE IMPORTED GLOBAL)
    foreach(library IN LISTS ARGN)
        find_library(MAVO_LIB_${library} lib${library}.a REQUIRED)
        target_link_libraries(deps::${name} INTERFACE ${MAVO_LIB_${library}})
    endforeach()
    target_link_libraries(deps::${name} INTERFACE Threads::Threads)
endfunction()

mavo_system_library(openssl ssl crypto)
mavo_system_library(sodium sodium)
mavo_system_library(re2 re2)
mavo_system_library(utf8proc utf8proc)

find_package(nlohmann_json 3.11 REQUIRED)
add_library(deps::json ALIAS nlohmann_json::nlohmann_json)

# Only fmt's headers are used; base/format.cpp compiles its implementation once.
find_path(MAVO_FMT_INCLUDE fmt/format-inl.h REQUIRED)
add_library(deps::fmt INTERFACE IMPORTED GLOBAL)
target_include_directories(deps::fmt INTERFACE ${MAVO_FMT_INCLUDE})

# --- From pinned sources ---

if(DEFINED ENV{XDG_CACHE_HOME})
    set(cache_home $ENV{XDG_CACHE_HOME})
else()
    set(cache_home $ENV{HOME}/.cache)
endif()
set(MAVO_DOWNLOADS ${cache_home}/mavo/downloads CACHE PATH "Where scripts/fetch-sources leaves the archives")

# Unpacks a release into ${name}_SOURCE_DIR, from the downloaded archive or else from the library's repository.
function(mavo_pinned_source name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "ARCHIVE;SHA256;REPOSITORY;TAG" "")
    if(EXISTS ${MAVO_DOWNLOADS}/${arg_ARCHIVE})
        set(origin URL ${MAVO_DOWNLOADS}/${arg_ARCHIVE} URL_HASH SHA256=${arg_SHA256})
    else()
        set(origin GIT_REPOSITORY ${arg_REPOSITORY} GIT_TAG ${arg_TAG} GIT_SHALLOW ON)
    endif()
    # A folder without a CMakeLists.txt keeps the library's own build out of ours.
    FetchContent_Declare(${name} ${origin} SOURCE_SUBDIR no-build)
    FetchContent_MakeAvailable(${name})
    set(${name}_SOURCE_DIR ${${name}_SOURCE_DIR} PARENT_SCOPE)
endfunction()

# Compiles a few files of a pinned source, optimised in every configuration.
function(mavo_source_library name include_dir)
    add_library(${name} STATIC EXCLUDE_FROM_ALL ${ARGN})
    target_include_directories(${name} SYSTEM PUBLIC ${include_dir})
    target_compile_options(${name} PRIVATE -O2 -w)
    # The fuzzers look for inputs that reach new code of ours; a new path through a dependency is no news.
    if(MAVO_FUZZ)
        target_compile_options(${name} PRIVATE -fno-sanitize=fuzzer-no-link)
    endif()
    add_library(deps::${name} ALIAS ${name})
endfunction()

mavo_pinned_source(quickjs
    ARCHIVE quickjs-ng_0.15.1.orig.tar.gz
    SHA256 b96c5381de07fd7ff6598f29a4b7350a0688ea2005467cd2cf7a43a828421e77
    REPOSITORY https://github.com/quickjs-ng/quickjs.git TAG v0.15.1)
mavo_pinned_source(curl
    ARCHIVE curl_8.23.0.orig.tar.gz
    SHA256 e3de77cfa6367083c776a26647fc9f633b538c06c3baa73d931a252ac8f72b49
    REPOSITORY https://github.com/curl/curl.git TAG curl-8_23_0)
mavo_pinned_source(mimalloc
    ARCHIVE mimalloc_3.5.3+ds.orig.tar.xz
    SHA256 5c37b532f5552854f54168fd6199f145e4f32f9d2595a19924bc4d62c6437794
    REPOSITORY https://github.com/microsoft/mimalloc.git TAG v3.5.3)
mavo_pinned_source(ada
    ARCHIVE ada-url_3.4.4.orig.tar.gz
    SHA256 db74b85968410b59d591aeebf0babe76bf5da44dd8969b0bf001039c9d697aa3
    REPOSITORY https://github.com/ada-url/ada.git TAG v3.4.4)
mavo_pinned_source(blake3
    ARCHIVE rust-blake3_1.8.1.orig.tar.gz
    SHA256 389a099b34312839e16420d499a9cad9650541715937ffbdd40d36f49e77eeb3
    REPOSITORY https://github.com/BLAKE3-team/BLAKE3.git TAG 1.8.1)

mavo_source_library(ada ${ada_SOURCE_DIR}/include ${ada_SOURCE_DIR}/src/ada.cpp)
target_compile_definitions(ada PUBLIC ADA_INCLUDE_URL_PATTERN=0)

mavo_source_library(mimalloc ${mimalloc_SOURCE_DIR}/include ${mimalloc_SOURCE_DIR}/src/static.c
    ${CMAKE_CURRENT_LIST_DIR}/mimalloc_free_space.c)
target_include_directories(mimalloc PRIVATE ${mimalloc_SOURCE_DIR}/src)
# Transparent huge pages are allowed, and what it frees is given back in ordinary pages, so that a page that holds a
# little holds only that: the process itself turns huge pages off for a short run, whose first touches would each clear
# 2 MiB, and on once a body or a document is large (mavo::allow_huge_pages). A freed block's page is found in the
# allocator's map of pages, not from an alignment of 256 MiB that each of its pages and regions would need: under a
# small limit on the address space, where no region fits, a page that it maps on its own then takes its 64 KiB, not
# three times that and a new piece of the map.
target_compile_definitions(mimalloc PRIVATE MI_MALLOC_OVERRIDE MI_STATIC_LIB NDEBUG MI_USE_ENVIRON=0
    MI_DEFAULT_ALLOW_THP=1 MI_FREE_USE_PAGEMAP=1)
target_compile_options(mimalloc PRIVATE -fno-builtin-malloc -ftls-model=initial-exec)

set(blake3_files blake3.c blake3_dispatch.c blake3_portable.c)
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    foreach(extension sse2 sse41 avx2 avx512)
        list(APPEND blake3_files blake3_${extension}_x86-64_unix.S)
    endforeach()
elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    list(APPEND blake3_files blake3_neon.c)
endif()
list(TRANSFORM blake3_files PREPEND ${blake3_SOURCE_DIR}/c/)
mavo_source_library(blake3 ${blake3_SOURCE_DIR}/c ${blake3_files})

include(cmake/QuickJS.cmake)
include(cmake/Curl.cmake)
