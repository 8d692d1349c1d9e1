# How a folder of ours becomes a target.

function(mavo_strict_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow=local -Wnon-virtual-dtor -Werror
                                             -Wno-missing-field-initializers)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # Once GCC 12 inlines std::string and std::optional, it reports these where there is nothing to report.
        target_compile_options(${target} PRIVATE -Wno-restrict -Wno-maybe-uninitialized)
    else()
        # Under C++23, clang reports GCC 12's standard library calling what that library itself deprecates.
        target_compile_options(${target} PRIVATE -Wno-unknown-warning-option -Wno-deprecated-declarations)
    endif()
endfunction()

# mavo_library(<folder> [USES <folder>...] [PUBLIC <library>...] [PRIVATE <library>...])
#
# Builds every .cpp file below the current folder as mavo::<folder>. USES is the whole list of what it may include:
# scripts/lint refuses an include of a folder that cannot be reached through it.
function(mavo_library name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "USES;PUBLIC;PRIVATE")
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS *.cpp)
    list(FILTER sources EXCLUDE REGEX "main\\.cpp$")
    list(TRANSFORM arg_USES PREPEND mavo::)

    add_library(mavo_${name} STATIC ${sources})
    add_library(mavo::${name} ALIAS mavo_${name})
    target_include_directories(mavo_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/src)
    target_link_libraries(mavo_${name} PUBLIC ${arg_USES} ${arg_PUBLIC} PRIVATE ${arg_PRIVATE})
    mavo_strict_warnings(mavo_${name})
endfunction()

# Gives an executable the allocator that users get. The sanitizers bring their own.
function(mavo_use_allocator target)
    if(NOT MAVO_SANITIZE)
        target_sources(${target} PRIVATE $<TARGET_OBJECTS:mimalloc>)
        target_include_directories(${target} SYSTEM PRIVATE $<TARGET_PROPERTY:mimalloc,INTERFACE_INCLUDE_DIRECTORIES>)
        target_compile_definitions(${target} PRIVATE MAVO_MIMALLOC)
    endif()
endfunction()
