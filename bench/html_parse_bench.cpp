/*
 * Times the HTML parser in process, first against gumbo on the saved pages and then against itself
 * on markup built to provoke quadratic work. The pages are loaded before any clock starts, and
 * both parsers get the same bytes. The second benchmark hands `expect_linear` functions that build
 * markup of a given size and time its round trip, so a row shows growth rather than speed. Nothing
 * here runs as a process of its own, so the costs carry no peak memory.
 */
#include "harness.h"
#include "html/parser.h"
#include "html/serializer.h"
#include "support/paths.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <gumbo.h>

#include <filesystem>

namespace mavo::bench {
namespace {

std::vector<std::string> read_pages() {
    std::vector<std::string> pages;
    for (const auto& entry : std::filesystem::directory_iterator(saved_pages()))
        pages.push_back(test::contents_of(entry.path()));
    return pages;
}

size_t total_size(const std::vector<std::string>& pages) {
    size_t size = 0;
    for (const std::string& page : pages)
        size += page.size();
    return size;
}

// Both sides build the whole tree of every page and free it.
MAVO_BENCHMARK(html_parse_pages_against_gumbo) {
    const std::vector<std::string> pages = read_pages();
    const double mavo = time_call([&] {
        for (const std::string& page : pages) {
            // Destroyed at the end of each pass, so freeing the tree is part of the time, as the
            // explicit destroy is for gumbo.
            const html::Document document = html::parse_document(page);
            // Keeps the compiler from dropping a parse whose result is otherwise unused.
            benchmark::DoNotOptimize(document.size());
        }
    });
    const double gumbo = time_call([&] {
        for (const std::string& page : pages) {
            GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
            benchmark::DoNotOptimize(output->root);
            gumbo_destroy_output(&kGumboDefaultOptions, output);
        }
    });
    const double megabytes = static_cast<double>(total_size(pages)) / 1e6;
    Side ours = timed("", {mavo});
    // Only the text changes; the ratio still divides seconds. 50 MB in 0.25 s would read 200 MB/s.
    ours.figure += fmt::format(" ({:.0f} MB/s)", megabytes / mavo);
    Side peer = timed("gumbo", {gumbo});
    peer.figure += fmt::format(" ({:.0f} MB/s)", megabytes / gumbo);
    expect_faster(fmt::format("parsing the {} saved pages into a tree and freeing it: times as fast", pages.size()),
                  ours, peer, 7);
}

/// Parses, serializes and frees.
Cost round_trip(const std::string& markup) {
    // The markup is complete before the clock starts, so building it costs nothing here.
    return {time_call([&] {
        const html::Document document = html::parse_document(markup);
        benchmark::DoNotOptimize(html::outer_html(document).size());
    })};
}

MAVO_BENCHMARK(html_parse_pathological_inputs) {
    expect_linear("parsing, serializing and freeing n nested divs", 100'000,
                  [](size_t count) { return round_trip(repeat("<div>", count)); });
    expect_linear("parsing, serializing and freeing n attributes on one tag", 100'000, [](size_t count) {
        // Every name differs (a0, a1, ...), so no attribute is a duplicate that the parser could
        // drop.
        std::string markup = "<p";
        for (size_t index = 0; index < count; ++index)
            markup += fmt::format(" a{}=v", index);
        return round_trip(markup + ">");
    });
    expect_linear("parsing, serializing and freeing 6n stray end tags of six kinds under 2n open elements", 25'000,
                  [](size_t count) {
                      // Only divs and spans are open, so none of the six end tags has an element
                      // to match. At n = 25,000 that is 150,000 tags under 50,000 elements; a full
                      // walk of the stack for each would show as growth near 4.
                      return round_trip(repeat("<div><span>", count) +
                                        repeat("</p></li></em></table></td></object>", count));
                  });
    // By the HTML standard, the search for an open `li` passes through divs, so each item could
    // walk all n of them.
    expect_linear("parsing, serializing and freeing n list items under n nested divs", 25'000,
                  [](size_t count) { return round_trip(repeat("<div>", count) + repeat("<li></li>", count)); });
    expect_linear("parsing, serializing and freeing n stray end tags under n open SVG elements", 25'000,
                  [](size_t count) { return round_trip("<svg>" + repeat("<g>", count) + repeat("</x>", count)); });
    // Unlike the stray tags above, these have as many `<b>` start tags to answer, each with a div
    // between it and the next.
    expect_linear("parsing, serializing and freeing n formatting end tags under 2n open elements", 25'000,
                  [](size_t count) { return round_trip(repeat("<div><b>", count) + repeat("</b>", count)); });
}

} // namespace
} // namespace mavo::bench
