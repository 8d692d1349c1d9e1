# mavo_embed_scripts(<target> <namespace> <name>)
#
# Compiles every .js file below the current folder to bytecode, and gives the target a definition of what one of its
# headers declares, in that namespace, as `extern const js::ScriptBundle <name>;`. See js/embedded_script.h.
function(mavo_embed_scripts target namespace name)
    file(GLOB_RECURSE scripts CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} *.js)
    set(bundle ${CMAKE_CURRENT_BINARY_DIR}/${target}_scripts.cpp)
    add_custom_command(OUTPUT ${bundle}
        COMMAND script_compiler ${bundle} ${namespace} ${name} ${scripts}
        DEPENDS script_compiler ${scripts}
        WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
        COMMENT "Compiling the scripts of ${target}"
        VERBATIM)
    target_sources(${target} PRIVATE ${bundle})
endfunction()
