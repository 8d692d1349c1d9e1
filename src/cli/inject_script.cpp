#include "cli/inject_script.h"

#include "base/file.h"
#include "base/text.h"

namespace mavo::cli {

Result<std::string> load_inject_script(std::string_view value) {
    if (!value.starts_with('@'))
        return std::string(value);
    const std::string path(value.substr(1));
    if (path.empty())
        return fail("--inject-script: empty @path");
    return with_prefix(fmt::format("--inject-script: failed to read `{}`: ", escape_control_characters(path)),
                       read_text_file(path));
}

} // namespace mavo::cli
