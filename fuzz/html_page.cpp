// HTML through the page model: the parse, every surface built from it, the page JSON and its canonical bytes, and the
// serialization of the tree.

#include "base/json.h"
#include "fuzz.h"
#include "html/serializer.h"
#include "page/page.h"
#include "page/page_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mavo;
    // Bytes as a server sends them, which need not be UTF-8.
    net::FetchedDocument fetched{.final_url = Url::parse("https://fuzz.example/dir/page?q=1").value(),
                                 .headers = {{"content-type", "text/html"}},
                                 .body = std::string(fuzz::as_text(data, size)),
                                 .status = 200};
    const page::AnalyzedPage page = page::analyze_page("https://fuzz.example/dir/page?q=1", std::move(fetched));
    const Json json = page::page_to_json(page);
    (void)to_canonical_json(json);
    (void)to_compact_json(json);
    (void)html::outer_html(page.document);
    return 0;
}
