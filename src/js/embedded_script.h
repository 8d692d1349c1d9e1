#pragma once

#include "js/value.h"

// Scripts that are compiled to bytecode when mavo is built; cmake/EmbedScripts.cmake makes a bundle of a folder.
//
// A file is the body of a strict function with the one parameter `natives`. Its declarations are therefore its own,
// and what it installs it assigns to `globalThis`.
namespace mavo::js {

struct EmbeddedScript {
    /// The path below the folder, such as "events/event_chain.js".
    std::string_view name;
    std::string_view bytecode;
};

using ScriptBundle = std::span<const EmbeddedScript>;

/// Runs the script of that name, and gives what it returns.
Result<Value> run_script(Runtime& runtime, ScriptBundle bundle, std::string_view name);
Result<Value> run_script(Runtime& runtime, ScriptBundle bundle, std::string_view name, const Value& natives);

} // namespace mavo::js
