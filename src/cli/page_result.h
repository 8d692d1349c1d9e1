#pragma once

#include "agent/open.h"
#include "artifact/trace_executor.h"
#include "cli/exit_code.h"
#include "cli/partial.h"

#include <string_view>

// What `open` and `read` add to a page's JSON before it is signed, and the receipt they may write.
namespace mavo::cli {

/// The page that the partial rule looks at: the static page for `open`, the hydrated one for `read`.
struct PageShape {
    std::string_view title;
    size_t action_count = 0;
    size_t section_count = 0;
};

PageShape shape_of(const page::AnalyzedPage& page);

/// The four partial members. The reason comes from the scripts, unless the fetched page is no usable page; surfaces
/// and forms cut at their caps make a page partial that nothing else did.
void add_partial_info(Json& result, const page::AnalyzedPage& fetched, const PageShape& shape,
                      const agent::ScriptSummary& scripts, bool forms_cut = false, const SurfaceCuts& cuts = {});

/// With a receipt path, runs the trace of one `cd` to `url` and writes its signed receipt. A failure has been printed.
OrExit<> write_receipt(const artifact::ReceiptOptions& options, const net::FetchEngine& fetcher, const Url& url);

} // namespace mavo::cli
