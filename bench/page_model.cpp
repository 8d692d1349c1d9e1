#include "engine/js_engine.h"
#include "harness.h"
#include "html/parser.h"
#include "page/actions.h"
#include "page/inline_data.h"
#include "page/metadata.h"
#include "page/page.h"
#include "page/section_tree.h"
#include "page/text.h"
#include "support/apps.h"
#include "support/site.h"

#include <benchmark/benchmark.h>

namespace mavo::bench {

namespace {

page::AnalyzedPage analyze(std::string html) {
    return page::analyze_page("http://bench.test/", Url::parse("http://bench.test/").value(), 200, std::move(html));
}

/// The seconds that analysing the markup that `make` gives for `size` takes.
std::function<Cost(size_t)> analysis_of(std::string (*make)(size_t size)) {
    return [make](size_t size) {
        const std::string html = make(size);
        return Cost{time_call([&] { benchmark::DoNotOptimize(analyze(html)); })};
    };
}

} // namespace

MAVO_BENCHMARK(tree_of_a_small_page_against_curl) {
    test::Site site;
    const std::string url = site.page("/", "<!doctype html><title>Small</title><h1>Small</h1><p>A page.</p>"
                                           "<h2>Links</h2><a href='/a'>A</a> <a href='/b'>B</a>");
    const auto [tree, curl] = measure_in_turns({test::mavo_executable(), "tree", url}, {"curl", "-s", url});
    expect_within("`mavo tree` of a small loopback page: time against a plain fetch", timed("", tree),
                  timed("curl -s", curl), 0.8);
}

MAVO_BENCHMARK(page_model_of_a_large_page) {
    const std::string html = test::contents_of(saved_pages() / "wikipedia-2.html");
    const double parse = time_call([&] { benchmark::DoNotOptimize(html::parse_document(html)); });
    const html::Document document = html::parse_document(html);
    const double model = time_call([&] {
        benchmark::DoNotOptimize(page::visible_text(document));
        benchmark::DoNotOptimize(page::build_section_tree(document, "http://bench.test/"));
        benchmark::DoNotOptimize(page::extract_metadata(document));
        benchmark::DoNotOptimize(page::build_action_graph(document));
        benchmark::DoNotOptimize(page::extract_inline_data(document));
        benchmark::DoNotOptimize(page::extract_data_attrs(document));
    });
    expect_within("the whole page model of wikipedia-2.html (1 MB) from its tree: time against the parse",
                  timed("", {model}), timed("its parse", {parse}), 2);

    test::Site site;
    const std::string url = site.page("/", html);
    const Cost tree = measure_mavo({"tree", url});
    expect_peak_below("`mavo tree` of wikipedia-2.html (1 MB) on loopback: peak memory", tree, 40);
}

MAVO_BENCHMARK(page_model_of_hostile_pages) {
    expect_linear("the page model of n nested links and headings", 20'000, analysis_of([](size_t size) {
                      return "<body>" + repeat("<div><a href=/x><h2>Deep</h2>", size) + "text";
                  }));
    expect_linear("the page model of n equal headings", 50'000,
                  analysis_of([](size_t size) { return "<body>" + repeat("<h2>FAQ</h2><p>Answer.</p>", size); }));
    expect_linear("the page model of a script of n unclosed `a={`", 200'000,
                  analysis_of([](size_t size) { return "<script>" + repeat("a={", size) + "</script>"; }));
}

MAVO_BENCHMARK(read_of_pages_whose_forms_share_one_section) {
    // Every form lists every input of its section: the forms of such a page grow as the square of its size up to
    // their cap, the rest of the result as its size.
    test::Site site;
    std::vector<Side> peaks;
    for (size_t times = 1; times <= 8; times *= 2) {
        const size_t forms = 450 * times;
        const size_t inputs = 4'500 * times;
        const std::string html = test::forms_page(forms, inputs);
        const Cost read = measure_mavo({"read", "--no-sign", site.page(fmt::format("/{}", times), html)});
        expect_peak_below(fmt::format("`mavo read` of {} empty forms and {} inputs in one section ({} KB) on loopback: "
                                      "peak memory",
                                      with_thousands(forms), with_thousands(inputs), html.size() / 1000),
                          read, 300);
        peaks.push_back(held(fmt::format("{} KB", html.size() / 1000), read.peak_mib.value()));
    }
    expect_within("peak memory of `mavo read` of such pages: growth when the page doubles", peaks.back(),
                  peaks[peaks.size() - 2], 2);
}

MAVO_BENCHMARK(read_of_pages_that_fill_their_tree_with_text) {
    // The tree grows with the fill up to the script memory limit, where the script stops. Below the markup cap `read`
    // holds some thirteen bytes for each byte of text, the engine's tree among them; past it what `read` builds stops
    // growing, so that its peak follows the tree alone and stays below 640 MiB however the page fills it.
    test::Site site;
    std::vector<Side> peaks;
    Cost read;
    for (size_t mib = 16; mib <= 256; mib *= 2) {
        const std::string html = fmt::format(
            "<title>Fill</title><script>try {{ for (let i = 0; i < {}; i++) {{ const p = document.createElement('p');"
            "p.textContent = 'x'.repeat(1 << 20); document.body.append(p); }} }} catch {{}}</script>",
            mib);
        const std::string url = site.page(fmt::format("/{}", mib), html);
        double tree_mib = 0;
        {
            engine::JsEngine engine = engine::JsEngine::create({}).value();
            (void)engine.load_document(html, Url::parse(url).value(), engine::FetchPolicy::Skip);
            tree_mib = static_cast<double>(engine.document().memory_usage()) / (1 << 20);
        }
        read = measure_mavo({"read", "--no-sign", url});
        peaks.push_back(held(fmt::format("{} MiB of text", mib), read.peak_mib.value()));
        expect_within(fmt::format("`mavo read` of a page whose script fills its tree with {} MiB of text: peak memory "
                                  "against the tree's charged size",
                                  mib),
                      held("", read.peak_mib.value()), held("the tree", tree_mib), 16);
    }
    expect_within("peak memory of `mavo read` of such pages: growth when the fill doubles to the limit", peaks.back(),
                  peaks[peaks.size() - 2], 2);
    expect_peak_below("`mavo read` of a page whose script fills its tree with text up to the limit: peak memory", read,
                      640);
}

MAVO_BENCHMARK(read_of_pages_of_small_elements) {
    // Each `<b>x</b>y` makes three nodes of 40 bytes, and `read` holds two parses at a time: the engine's and that of
    // the markup the scripts left. Past the node cap the parses end, so that the peak stops following the page and
    // stays below 640 MiB however small its elements.
    test::Site site;
    std::vector<Side> peaks;
    Cost read;
    for (size_t count = 458'750; count <= 3'670'000; count *= 2) {
        const std::string html = repeat("<b>x</b>y", count);
        read = measure_mavo({"read", "--no-sign", site.page(fmt::format("/{}", count), html)});
        peaks.push_back(held(fmt::format("{} elements", with_thousands(count)), read.peak_mib.value()));
        expect_within(fmt::format("`mavo read` of a page of {} small elements: peak memory against the page's size",
                                  with_thousands(count)),
                      held("", read.peak_mib.value()), held("the page", static_cast<double>(html.size()) / (1 << 20)),
                      48);
    }
    expect_within("peak memory of `mavo read` of such pages: growth when the page doubles to the markup cap",
                  peaks.back(), peaks[peaks.size() - 2], 1.3);
    expect_peak_below("`mavo read` of a page of 3,670,000 small elements (33 MB): peak memory", read, 640);
}

// A big ordinary page: its tree and its reading take hundreds of megabytes, where the allocator's pages matter. The
// targets are what the build before the engine's polls gave on the machine measured, with 5 % to spare.
MAVO_BENCHMARK(tree_and_read_of_a_big_page_against_curl) {
    std::string html = "<!doctype html><title>Big</title>";
    for (size_t index = 0; html.size() < 20'000'000; ++index)
        html += fmt::format("<h2>Section {0}</h2><p>Paragraph {0} about item {0} and <a href=\"/item/{0}\">a link to "
                            "item {0}</a>, then more words to fill the line.</p>\n",
                            index);
    test::Site site;
    const std::string url = site.page("/", html);
    const auto [tree, curl] = measure_in_turns({test::mavo_executable(), "tree", url}, {"curl", "-s", url});
    expect_within("`mavo tree` of a 20 MB page of headings, paragraphs and links: time against a plain fetch",
                  timed("", tree), timed("curl -s", curl), 14);
    const auto [read, fetch] =
        measure_in_turns({test::mavo_executable(), "read", "--no-sign", url}, {"curl", "-s", url});
    expect_within("`mavo read` of the same page: time against a plain fetch", timed("", read), timed("curl -s", fetch),
                  52);
}

MAVO_BENCHMARK(read_of_pages_nested_deep_or_full_of_attributes) {
    // An open element costs the parse a fourth of its node, and an attribute or a new name counts with the nodes under
    // the node cap: nesting costs about what siblings cost, and the peak of either shape stays below 640 MiB up to the
    // markup cap.
    test::Site site;
    std::string attributes = "<i";
    for (char first = 'a'; first <= 'z'; ++first)
        attributes += fmt::format(" {}", first);
    for (size_t index = 0; index < 260; ++index)
        attributes += fmt::format(" {}{}", char('a' + index / 26), char('a' + index % 26));
    attributes += ">";
    const struct {
        std::string_view what;
        std::string_view unit;
        size_t first;
    } shapes[] = {{"nested elements", "<div>", 537'500}, {"elements of 286 attributes", attributes, 4'865}};
    for (const auto& [what, unit, first] : shapes) {
        std::vector<Side> peaks;
        Cost read;
        for (size_t count = first; count <= first * 8; count *= 2) {
            const std::string html = repeat(unit, count);
            read = measure_mavo({"read", "--no-sign", site.page(fmt::format("/{}/{}", first, count), html)});
            peaks.push_back(held(fmt::format("{} {}", with_thousands(count), what), read.peak_mib.value()));
            expect_within(fmt::format("`mavo read` of a page of {} {}: peak memory against the page's size",
                                      with_thousands(count), what),
                          held("", read.peak_mib.value()),
                          held("the page", static_cast<double>(html.size()) / (1 << 20)), 48);
        }
        expect_within(fmt::format("peak memory of `mavo read` of pages of {}: growth when the page doubles", what),
                      peaks.back(), peaks[peaks.size() - 2], 2);
        expect_peak_below(fmt::format("`mavo read` of a page of {} {}: peak memory", with_thousands(first * 8), what),
                          read, 640);
    }
    const Cost nested = measure_mavo({"read", "--no-sign", site.page("/nested", repeat("<div>", 2'150'000))});
    const Cost siblings = measure_mavo({"read", "--no-sign", site.page("/siblings", repeat("<div></div>", 2'150'000))});
    expect_within("`mavo read` of 2,150,000 nested elements: peak memory against as many siblings",
                  held("", nested.peak_mib.value()), held("siblings", siblings.peak_mib.value()), 1.2);
}

} // namespace mavo::bench
