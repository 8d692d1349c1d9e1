// A build tool: writes the C++ file that embeds a list of scripts as bytecode.
//
// usage: script_compiler OUTPUT NAMESPACE NAME [SCRIPT...]

#include "base/file.h"
#include "js/runtime.h"

#include <cstdio>

namespace mavo::js {

namespace {

/// The prologue shares the first line of the script, so that line numbers stay true.
constexpr std::string_view PROLOGUE = "(function(natives) {";
constexpr std::string_view EPILOGUE = "\n})";

Result<std::string> compile(Runtime& runtime, const std::string& source, const char* name) {
    JSContext* context = runtime.context();
    const int flags = JS_EVAL_FLAG_STRICT | JS_EVAL_FLAG_COMPILE_ONLY;
    const Value program = TRY(runtime.adopt(JS_Eval(context, source.c_str(), source.size(), name, flags)));

    size_t size = 0;
    constexpr int FLAGS = JS_WRITE_OBJ_BYTECODE | JS_WRITE_OBJ_STRIP_SOURCE | JS_WRITE_OBJ_LAZY;
    uint8_t* bytes = JS_WriteObject(context, &size, program.raw(), FLAGS);
    if (!bytes)
        return std::unexpected(Thrown{});
    std::string bytecode(bytes, bytes + size);
    js_free(context, bytes);
    // After the version byte, QuickJS writes a checksum that it verifies at every read. The bytecode is part of the
    // executable, so the check guards nothing; all ones is the value that QuickJS reads as "unchecked".
    constexpr size_t CHECKSUM_OFFSET = 1;
    constexpr size_t CHECKSUM_SIZE = 4;
    bytecode.replace(CHECKSUM_OFFSET, CHECKSUM_SIZE, CHECKSUM_SIZE, '\xff');
    return bytecode;
}

Result<std::string> describe_error(const Value& error) {
    const std::string text = TRY(error.to_string_lossy());
    return text + "\n" + TRY(TRY(error.get("stack")).to_string_lossy());
}

mavo::Result<std::string> compile_file(Runtime& runtime, const std::string& path) {
    const std::string text = TRY(with_prefix(path + ": ", read_text_file(path)));
    auto bytecode = compile(runtime, fmt::format("{}{}{}", PROLOGUE, text, EPILOGUE), DEFAULT_SCRIPT_NAME);
    if (!bytecode)
        return fail("{}: {}", path, describe_error(runtime.take_exception()).value_or("cannot be compiled"));
    return std::move(*bytecode);
}

std::string string_literal(std::string_view bytes) {
    std::string literal = "\"";
    for (const unsigned char byte : bytes)
        literal += fmt::format("\\{:o}", byte);
    return literal + "\"sv";
}

mavo::Result<> write_bundle(std::span<char*> arguments) {
    if (arguments.size() < 3)
        return fail("usage: script_compiler OUTPUT NAMESPACE NAME [SCRIPT...]");
    const std::string output = arguments[0];
    const std::string_view name_space = arguments[1];
    const std::string_view name = arguments[2];
    const auto paths = arguments.subspan(3);

    const auto runtime = TRY(Runtime::create());
    std::string rows;
    for (const char* path : paths)
        rows +=
            fmt::format("    {{{}, {}}},\n", string_literal(path), string_literal(TRY(compile_file(*runtime, path))));

    const std::string code = fmt::format(R"(#include "js/embedded_script.h"

namespace {0} {{
using namespace std::string_view_literals;
constexpr std::array<mavo::js::EmbeddedScript, {2}> ROWS{{{{
{3}}}}};
extern constinit const mavo::js::ScriptBundle {1} = ROWS;
}}
)",
                                         name_space, name, paths.size(), rows);
    return with_prefix(output + ": ", write_file_atomically(output, code));
}

} // namespace

} // namespace mavo::js

int main(int argc, char** argv) {
    const auto written = mavo::js::write_bundle({argv + 1, argv + argc});
    if (!written)
        std::fprintf(stderr, "%s\n", written.error().message.c_str());
    return written ? 0 : 1;
}
