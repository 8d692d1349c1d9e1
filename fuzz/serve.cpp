// Server request lines: the line reader over the input as it would arrive on standard input, then the dispatch of
// each line to its method, with every request, a search's too, refused on its way to the network.

#include "cli/serve/server.h"
#include "cli/serve/sessions.h"
#include "fuzz.h"

#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mavo;
    static const int fd = memfd_create("request-lines", 0);
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size) ||
        lseek(fd, 0, SEEK_SET) != 0)
        abort();

    cli::serve::ServeState state(fuzz::refusing_fetcher(), {.transport = net::make_refusing_transport()});
    cli::serve::LineReader reader(fd);
    (void)cli::serve::serve_lines(state, reader, [](const std::string&) { return true; });
    return 0;
}
