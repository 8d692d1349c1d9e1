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
            const html::Document document = html::parse_document(page);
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
    expect_at_least(fmt::format("parsing {} saved pages: times as fast as gumbo", pages.size()), gumbo / mavo, 7,
                    fmt::format("mavo {} ({:.0f} MB/s), gumbo {} ({:.0f} MB/s)", describe_time(mavo), megabytes / mavo,
                                describe_time(gumbo), megabytes / gumbo));
}

/// Parses, serializes and frees.
double round_trip(const std::string& markup) {
    return time_call([&] {
        const html::Document document = html::parse_document(markup);
        benchmark::DoNotOptimize(html::outer_html(document).size());
    });
}

MAVO_BENCHMARK(html_parse_pathological_inputs) {
    expect_linear("nested divs", 100000, [](size_t count) { return round_trip(repeat("<div>", count)); });
    expect_linear("attributes on one tag", 100000, [](size_t count) {
        std::string markup = "<p";
        for (size_t index = 0; index < count; ++index)
            markup += fmt::format(" a{}=v", index);
        return round_trip(markup + ">");
    });
    expect_linear("stray end tags under open elements", 25000, [](size_t count) {
        return round_trip(repeat("<div><span>", count) + repeat("</p></li></em></table></td></object>", count));
    });
    expect_linear("list items under nested divs", 25000,
                  [](size_t count) { return round_trip(repeat("<div>", count) + repeat("<li></li>", count)); });
    expect_linear("stray end tags under open SVG elements", 25000,
                  [](size_t count) { return round_trip("<svg>" + repeat("<g>", count) + repeat("</x>", count)); });
    expect_linear("stray formatting end tags under open formatting elements", 25000,
                  [](size_t count) { return round_trip(repeat("<div><b>", count) + repeat("</b>", count)); });
}

} // namespace
} // namespace mavo::bench
