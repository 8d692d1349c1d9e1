// Server request lines: the line reader over the input as it would arrive on standard input, then the dispatch of
// each line to its method, with every request refused on its way to the network.

#include "base/json.h"
#include "base/text.h"
#include "cli/serve/server.h"
#include "cli/serve/sessions.h"
#include "fuzz.h"

#include <sys/mman.h>
#include <unistd.h>

namespace {

/// A search asks the search engines' own hosts, which are not the page fetcher's to refuse.
bool asks_for_search(std::string_view line) {
    const auto request = mavo::try_parse_json(line);
    if (!request || !request->is_object())
        return false;
    const std::string* method = mavo::find_string(*request, "method");
    return method && *method == "search";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mavo;
    static const int fd = memfd_create("request-lines", 0);
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size) ||
        lseek(fd, 0, SEEK_SET) != 0)
        abort();

    cli::serve::ServeState state(fuzz::refusing_fetcher());
    cli::serve::LineReader reader(fd);
    while (true) {
        auto line = reader.next();
        if (!line || !*line)
            break;
        const std::string_view request = trim(**line);
        if (request.empty() || asks_for_search(request))
            continue;
        (void)to_compact_json(cli::serve::handle_request(state, request));
    }
    return 0;
}
