#include "base/text.h"
#include "html/names.h"
#include "support/process.h"
#include "support/site.h"
#include "support/text.h"

#include <gmock/gmock.h>

#include <map>
#include <set>

// Work that the memory account weighed too lightly, or before it could weigh anything: each case runs under a cap on
// its address space and ends in its own error, and never in the process's "out of memory" or a signal, unless the
// process has no room even to start.
namespace mavo::test {
namespace {

using testing::HasSubstr;

/// Each cap under which a run printed what it was asked, and each under which it did not, for every run walked.
using CapsWalked = std::map<std::string, std::pair<std::set<int>, std::set<int>>>;

/// What a cap prints whole, every larger cap prints whole.
void expect_monotone(const CapsWalked& caps) {
    for (const auto& [run, outcomes] : caps) {
        const auto& [whole, not_whole] = outcomes;
        EXPECT_TRUE(whole.empty() || not_whole.empty() || *not_whole.rbegin() < *whole.begin())
            << run << " is whole under " << *whole.begin() / 1000 << " MB and not under " << *not_whole.rbegin() / 1000;
    }
}

/// What one run of a walk printed: its line, and the words of it.
struct RunPrinted {
    std::string_view line;
    std::vector<std::string_view> words;
};

/// The runs that a walk printed, one a line, each of at least `words` words.
std::vector<RunPrinted> runs_printed(std::string_view out, size_t words) {
    std::vector<RunPrinted> runs;
    for (const std::string_view line : split(out, '\n')) {
        if (line.empty())
            continue;
        runs.push_back({line, split(line, ' ')});
        EXPECT_GE(runs.back().words.size(), words) << line;
        if (runs.back().words.size() < words)
            runs.pop_back();
    }
    return runs;
}

/// A URL of 16 Mi characters, each of which the parse writes as "%C3%A9".
constexpr std::string_view LONG_URL = "const s = 'http://a/' + '\\u00e9'.repeat(16 << 20);";

TEST(MemoryEdges, TheParseOfALongUrlIsThePagesToWeigh) {
    if (UNDER_SANITIZER)
        GTEST_SKIP() << "runs under an address-space cap";
    Site site;
    site.page("/", fmt::format("<title>T</title><script>{} try {{ URL.canParse(s) }} catch (e) {{"
                               " document.title = e.message }}</script>",
                               LONG_URL));
    std::string urls;
    for (int index = 0; index < 16; ++index)
        urls += site.url(fmt::format("/?{}", index)) + "\n";
    const auto eval = [](std::string_view body) { return fmt::format("$mavo eval-js \"{} {}\"", LONG_URL, body); };
    // What is shown is in standard output, with no space after a colon.
    const CappedRun cases[] = {
        {"URL.canParse", 500'000, eval("URL.canParse(s)"), 1, R"("message":"out of memory")"},
        {"new URL", 500'000, eval("new URL(s).href.length"), 1, R"("message":"out of memory")"},
        {"URL.canParse, caught", 500'000, eval("try { URL.canParse(s) } catch (e) { e.name }"), 0,
         R"("value":"InternalError")"},
        {"sixteen rows of pages that do it", 4'000'000,
         "printf '" + urls + "' | $mavo batch read | grep -c '\"text\":\"out of memory\"'", 0, "16\n"},
    };
    for (const CappedRun& run : cases) {
        const Outcome outcome = run_capped(run);
        EXPECT_THAT(replace_all(outcome.out, "\": ", "\":"), HasSubstr(run.shown)) << run.input;
        EXPECT_THAT(outcome.err, testing::Not(HasSubstr("out of memory"))) << run.input;
    }
}

// Page code that fills the engine with small values until the process has no room left cannot be given an error made
// then: it is given the engine's error of running out of memory, made as the engine started, and never a bare null,
// which would be told as the page's own throw. That error cannot be changed by a page that catches it.
TEST(MemoryEdges, PageCodeThatFillsTheProcessIsToldItRanOutOfMemory) {
    if (UNDER_SANITIZER)
        GTEST_SKIP() << "runs under an address-space cap";
    // Small blocks, one at a time, so that the one refused takes the last of what the engine has drawn.
    constexpr std::string_view FILL = "(() => { let list = null; for (;;) list = {list}; })();";
    for (const int cap : {40'000, 100'000, 200'000}) {
        const CappedRun cases[] = {
            {"uncaught", cap, fmt::format("$mavo eval-js '{}'", FILL), 1,
             R"("error":{"kind":"exception","message":"out of memory")"},
            {"caught twice, and changed", cap,
             fmt::format("$mavo eval-js 'const seen = []; for (let i = 0; i < 2; ++i) try {{ {} }} catch (e) {{"
                         " seen.push(e.message); e.message = \"fine\" }} seen'",
                         FILL),
             0, R"("value":["out of memory","out of memory"])"},
        };
        for (const CappedRun& run : cases) {
            const Outcome outcome = run_capped(run);
            EXPECT_THAT(replace_all(replace_all(outcome.out, "\n", ""), " ", ""),
                        HasSubstr(replace_all(run.shown, " ", "")))
                << run.input << " under " << cap;
        }
    }
}

// The engine's parse of a long script grows its buffers by moving them, each a block of its own beside the one it
// leaves: the draw for the one it left goes back as it is freed, so that the next is weighed against what is held.
// Under every cap the script ends in its own error: the engine's running out of memory, or, once it fits, the name
// that it is made of, which is not defined; and what a cap runs, every larger cap runs.
TEST(MemoryEdges, AScriptToInjectOfSixtyMegabytesEndsInTheEnginesOwnError) {
    if (UNDER_SANITIZER)
        GTEST_SKIP() << "runs under an address-space cap";
    Site site;
    const std::string url = site.page("/", "<title>T</title><p>Words");
    const std::string script =
        "head -c 60000000 /dev/zero | tr '\\0' a > inject.js && $mavo read --no-sign --inject-script @inject.js " + url;
    CapsWalked caps;
    auto& [ran, not_ran] = caps["60 MB"];
    for (int cap = 300'000; cap <= 400'000; cap += 20'000) {
        const Outcome outcome = run_capped({"60 MB", cap, script, 1, ""});
        if (outcome.err.ends_with(" is not defined\n")) {
            ran.insert(cap);
            continue;
        }
        not_ran.insert(cap);
        EXPECT_THAT(outcome.err, HasSubstr("--inject-script #1 threw: out of memory")) << cap;
    }
    expect_monotone(caps);
}

// A verb of one page draws for all that its page makes large, its analyses and its answer, as they grow: under every
// cap it prints the whole page or ends with the page's own refusal, or its fetch's under the smallest, which tells
// what holds the memory; and what a cap prints whole, every larger cap prints whole.
TEST(MemoryEdges, AVerbOfOnePagePrintsItWholeOrRefusesItUnderEveryCap) {
    if (UNDER_SANITIZER)
        GTEST_SKIP() << "runs under an address-space cap";
    Site site;
    // 18 MB of headings, paragraphs and links, 20 MB of paragraphs under no heading, whose text is one long block
    // in each analysis, 4.3 million elements, each inside the one before, 300,000 inputs, each with a name and a
    // value of its own, whose parse takes blocks of many sizes, a table of 150,000 rows, which the page's engine parses
    // again, and 40,000 sections, each with a list, an image and a form.
    std::string inputs = "<title>Inputs</title><form>";
    std::string table = "<title>Table</title><table>";
    std::string sections = "<title>Sections</title>";
    for (int index = 0; index < 300'000; ++index)
        inputs += fmt::format("<input name=n{0} value=v{0}>", index);
    for (int index = 0; index < 150'000; ++index)
        table += fmt::format("<tr><td>cell {0}</td><td><a href=/r{0}>link {0}</a></td></tr>", index);
    for (int index = 0; index < 40'000; ++index)
        sections +=
            fmt::format("<section><h3>Part {0}</h3><ul><li>one<li>two</ul><img src=/i{0}.png alt=\"pic {0}\">"
                        "<form><select name=s{0}><option>a<option>b</select><button>go</button></form></section>",
                        index);
    site.page("/inputs", inputs);
    site.page("/table", table);
    site.page("/sections", sections);
    site.page("/links",
              "<title>Links</title>" +
                  repeated("<h2>Part</h2><p>Some words of a long page, <a href=/x>and a link</a>.</p>", 250'000));
    site.page("/text", "<title>Text</title>" +
                           repeated("<p>Some words of a long page that goes on without a link.</p>", 340'000));
    site.page("/nested", "<title>Nested</title>" + repeated("<div>", 4'300'000));
    // Each run prints its cap, its status, whether its answer ends as a whole one does, and the first line of its
    // errors. The caps go up by 10 MB where the smallest pages start to fit, and by 20 MB past that.
    const std::string runs = R"sh({ seq 40000 10000 90000; seq 100000 20000 700000; } | xargs -P 4 -I{} bash -c '
        ulimit -v {}; $mavo $verb $url > out.{} 2> err.{}
        echo "{} $? $(tail -n 1 out.{} | grep -c "^}$") $(head -n 1 err.{})"')sh";
    for (const std::string_view verb : {"tree", "find", "open --no-sign", "read --no-sign"}) {
        for (const std::string_view path : {"/links", "/text", "/nested", "/inputs", "/table", "/sections"}) {
            const std::string input = fmt::format("{} of {}", verb, path);
            const Outcome outcome = run_shell(
                fmt::format(R"sh(dir="$(mktemp -d)" && cd "$dir" && export verb='{}' url={} && {}; rm -r "$dir")sh",
                            verb, site.url(path), runs));
            ASSERT_EQ(outcome.status, 0) << input << outcome;
            CapsWalked caps;
            auto& [whole, not_whole] = caps[input];
            for (const std::string_view line : split(outcome.out, '\n')) {
                if (line.empty())
                    continue;
                const int cap = std::stoi(std::string(line.substr(0, line.find(' '))));
                if (line.contains(" 0 1 ")) {
                    whole.insert(cap);
                    continue;
                }
                not_whole.insert(cap);
                EXPECT_THAT(line, testing::AnyOf(HasSubstr(" 1 0 no room for the page"),
                                                 HasSubstr(" 1 0 fetch failed: HTTP error: no room for the response")))
                    << input;
                EXPECT_THAT(line, HasSubstr("the process holds")) << input;
            }
            // Under the largest caps the page fits.
            EXPECT_GE(whole.size(), 2U) << input << outcome.out;
            expect_monotone(caps);
        }
    }
}

// A text that page code makes long is copied out of the engine as a value, as the message of a script's failure, and
// into the console: each copy is weighed as it is made and kept, so that the page ends in an error of its own, or is
// printed whole, and a batch goes on past it. The texts of a page's scripts are read one at a time for their data.
TEST(MemoryEdges, APageCodesTextOfAnyLengthIsWeighedAsItIsCopied) {
    if (UNDER_SANITIZER)
        GTEST_SKIP() << "runs under an address-space cap";
    Site site;
    const std::string_view LONG_ERROR = "throw new Error('x'.repeat(2e7))";
    const std::string throws =
        site.page("/throws", "<title>T</title>" + repeated(fmt::format("<script>{}</script>", LONG_ERROR), 60));
    const std::string timer =
        site.page("/timer", fmt::format("<title>T</title><script>setInterval(() => {{ {} }}, 1)</script>", LONG_ERROR));
    const std::string small = site.page("/small", "<title>T</title><p>Words");
    std::string many_scripts = "<title>T</title>";
    for (int index = 0; index < 1'500'000; ++index)
        many_scripts += fmt::format("<script>t{}</script>", index);
    const std::string scripts = site.page("/scripts", std::move(many_scripts));
    // What is shown is in standard output, with no space after a colon.
    const CappedRun cases[] = {
        {"a value of 100 MB", 200'000, "$mavo eval-js \"'x'.repeat(1e8)\"", 1,
         R"("message":"read JS string: out of memory")"},
        {"failures of 20 MB", 600'000, "$mavo open --no-sign " + throws, 0, R"("partial":true)"},
        {"failures of 20 MB, read, whose engine runs out of its memory", 1'000'000, "$mavo read --no-sign " + throws, 1,
         ""},
        {"a timer's failures of 20 MB", 300'000, "$mavo read --no-sign " + timer, 0, R"("title":"T")"},
        {"1,500,000 scripts", 340'000, "$mavo open --no-sign " + scripts, 0, R"("title":"T")"},
        {"a batch past them", 1'000'000,
         fmt::format("printf '{}\\n{}\\n{}\\n' | $mavo batch read | grep -c '\"ok\":true'", throws, timer, small), 0,
         "2\n"},
    };
    for (const CappedRun& run : cases) {
        const Outcome outcome = run_capped(run);
        EXPECT_THAT(replace_all(outcome.out, "\": ", "\":"), HasSubstr(run.shown)) << run.input;
        EXPECT_NE(outcome.err, "out of memory\n") << run.input;
    }
}

/// Pages of each element that the parser knows, over and over, bare or with every attribute it knows, some 3 MB each:
/// 150,000 bare ones, each with a word, and 3,000 with all the attributes. Each URL ends in the element's name.
struct ElementPages {
    /// Every attribute, with a value that holds `{0}`; made before the site serves it, and kept until it stops.
    std::string attributes;
    Site site;
    /// Separated by spaces, for a shell's loop.
    std::string urls;
    std::string bare_urls;
    size_t count = 0;

    ElementPages() {
        constexpr std::string_view ELEMENTS[] = {
#define MAVO_SPELLING(identifier, text) text,
            MAVO_ELEMENT_NAMES(MAVO_SPELLING)
#undef MAVO_SPELLING
        };
#define MAVO_ATTRIBUTE(identifier, text) attributes += fmt::format(" {}=\"{}{{0}}\"", text, text);
        MAVO_ATTRIBUTE_NAMES(MAVO_ATTRIBUTE)
#undef MAVO_ATTRIBUTE
        for (const std::string_view element : ELEMENTS) {
            site.route(fmt::format("/bare/{}", element), [element](const SiteRequest&) {
                SiteResponse response;
                response.body = "<title>T</title>";
                for (int index = 0; index < 150'000; ++index)
                    response.body += fmt::format("<{0}>t{1}</{0}>", element, index);
                return response;
            });
            site.route(fmt::format("/attributes/{}", element), [this, element](const SiteRequest&) {
                SiteResponse response;
                response.body = "<title>T</title>";
                for (int index = 0; index < 3'000; ++index)
                    response.body += fmt::format("<{0}{1}>text {2}</{0}>", element,
                                                 fmt::format(fmt::runtime(attributes), index), index);
                return response;
            });
            const std::string bare = site.url(fmt::format("/bare/{}", element));
            urls += fmt::format("{} {} ", bare, site.url(fmt::format("/attributes/{}", element)));
            bare_urls += bare + ' ';
            ++count;
        }
    }
};

// From the caps at which a page of any element starts to fit, `open` and `read` weigh all that its engine and its
// answer make of it, and print it whole or end in an error of their own, never in the process's "out of memory"; and
// what a cap prints whole, every larger cap prints whole. The bare pages are read under larger caps as well, where
// their forms and controls are listed and hashed.
TEST(MemoryEdges, APageOfAnyElementPrintsWholeOrEndsInItsOwnError) {
    if (UNDER_SANITIZER)
        GTEST_SKIP() << "runs under an address-space cap";
    const ElementPages pages;
    // Each run prints its verb, cap and URL, its status, whether its answer ends as a whole one does, and the first
    // line of its errors.
    const Outcome outcome = run_shell(fmt::format(R"sh(dir="$(mktemp -d)" && cd "$dir" && {{
        for url in {}; do for verb in open read; do for cap in $(seq 60000 10000 130000); do echo $verb $cap $url; done
        done; done; for url in {}; do for cap in $(seq 180000 40000 300000); do echo read $cap $url; done; done; }} |
        xargs -P 8 -L 1 bash -c 'run=$(mktemp -d -p .); ulimit -v $1; $mavo $0 --no-sign $2 > $run/out 2> $run/err
        echo "$0 $1 $2 $? $(tail -n 1 $run/out | grep -c "^}}$") $(head -n 1 $run/err)"; rm -r $run'; rm -r "$dir")sh",
                                                  pages.urls, pages.bare_urls));
    ASSERT_EQ(outcome.status, 0) << outcome;
    CapsWalked caps;
    const std::vector<RunPrinted> runs = runs_printed(outcome.out, 5);
    for (const auto& [line, words] : runs) {
        auto& [whole, not_whole] = caps[fmt::format("{} of {}", words[0], words[2])];
        const int cap = std::stoi(std::string(words[1]));
        if (words[3] == "0") {
            EXPECT_EQ(words[4], "1") << line;
            whole.insert(cap);
            continue;
        }
        not_whole.insert(cap);
        EXPECT_EQ(words[3], "1") << line;
        EXPECT_THAT(line, testing::Not(testing::EndsWith(" 0 out of memory"))) << line;
    }
    EXPECT_EQ(runs.size(), pages.count * (2 * 2 * 8 + 4));
    expect_monotone(caps);
}

// An action looks for its element in the page as its scripts left it, which it parses again, and a locator that
// matches many elements lists each of them twice, on standard error and in the answer: all of it is weighed as it is
// made, so that under every cap the verb answers or ends with the page's own refusal.
TEST(MemoryEdges, AnActionOnAPageOfManyElementsAnswersOrRefusesItUnderEveryCap) {
    if (UNDER_SANITIZER)
        GTEST_SKIP() << "runs under an address-space cap";
    Site site;
    const std::string links =
        site.page("/links", "<title>Links</title>" +
                                repeated("<p>Some words and <a href=/x>a link of the page</a>.</p>", 200'000));
    std::string divs = "<title>Divs</title>";
    for (int index = 0; index < 150'000; ++index)
        divs += fmt::format("<div>t{}</div>", index);
    const std::string page = site.page("/divs", divs);
    struct Action {
        std::string script;
        int from;
        int to;
        int step;
        /// The status of an answer, which the locator's error has.
        int answered;
    };
    const Action actions[] = {
        {"$mavo click " + links + " --selector a", 300'000, 600'000, 50'000, 2},
        {"$mavo click " + page + " --selector div --js", 60'000, 140'000, 10'000, 2},
        {"$mavo fill " + page + " --selector div v --js", 60'000, 140'000, 10'000, 2},
    };
    for (const Action& action : actions) {
        size_t answered = 0;
        for (int cap = action.from; cap <= action.to; cap += action.step) {
            const Outcome outcome = run_shell(fmt::format("ulimit -v {} && {} 2>&1 >/dev/null | grep -v '^  @e'; "
                                                          "exit ${{PIPESTATUS[0]}}",
                                                          cap, action.script));
            if (outcome.status == action.answered) {
                ++answered;
                continue;
            }
            EXPECT_EQ(outcome.status, 1) << action.script << " under " << cap << outcome;
            EXPECT_THAT(outcome.out, HasSubstr("no room for the page")) << action.script << " under " << cap;
        }
        // Under the largest caps it answers.
        EXPECT_GE(answered, 2U) << action.script;
    }
}

// A click on a page of any element, of its first action or with its engine of every element of that name: it answers,
// or refuses the page, or the page's engine runs out of its memory, as the page loads or in the action, and its error
// says so, under every cap from where such pages start to fit; and what a cap answers, every larger cap answers.
TEST(MemoryEdges, AClickOnAPageOfAnyElementAnswersOrEndsInThePagesOwnError) {
    if (UNDER_SANITIZER)
        GTEST_SKIP() << "runs under an address-space cap";
    const ElementPages pages;
    // Each run prints its cap, URL and locator, its status, whether its answer tells that the engine ran out of
    // memory, and the first line of its errors that does not list a candidate.
    const Outcome outcome = run_shell(fmt::format(R"sh(dir="$(mktemp -d)" && cd "$dir" && {{
        for url in {}; do for cap in $(seq 60000 20000 160000); do
            echo $cap $url @e1; echo $cap $url --selector ${{url##*/}} --js
        done; done; }} | xargs -P 8 -L 1 bash -c 'run=$(mktemp -d -p .); ulimit -v $0
        $mavo click "$@" > $run/out 2> $run/err
        echo "$0 $1 $2 $? $(grep -c "^    \"message\": \"out of memory\"" $run/out) $(grep -v "^  @e" $run/err |
        head -n 1)"; rm -r $run'; rm -r "$dir")sh",
                                                  pages.urls));
    ASSERT_EQ(outcome.status, 0) << outcome;
    CapsWalked caps;
    const std::vector<RunPrinted> runs = runs_printed(outcome.out, 5);
    for (const auto& [line, words] : runs) {
        auto& [answered, not_answered] = caps[fmt::format("{} of {}", words[2], words[1])];
        const int cap = std::stoi(std::string(words[0]));
        // A locator that matched no element, or many, answers with status 2.
        if (words[3] == "0" || words[3] == "2") {
            answered.insert(cap);
            continue;
        }
        not_answered.insert(cap);
        EXPECT_EQ(words[3], "1") << line;
        EXPECT_TRUE(words[4] == "1" || line.contains(" no room for the page") ||
                    line.ends_with(" engine error: out of memory"))
            << line;
    }
    EXPECT_EQ(runs.size(), pages.count * 2 * 2 * 6);
    expect_monotone(caps);
}

// Below some 15 MB the loader cannot map the C library or its own data, and nothing of ours runs.
TEST(MemoryEdges, AProcessWithoutRoomForItsStartSaysSo) {
    if (UNDER_SANITIZER)
        GTEST_SKIP() << "runs under an address-space cap";
    for (const int cap : {16 << 10, 17 << 10}) {
        const Outcome outcome = run_shell(fmt::format("ulimit -v {} && $mavo eval-js 1", cap));
        EXPECT_EQ(outcome.status, 1) << cap << outcome;
        EXPECT_EQ(outcome.err, "out of memory\n") << cap;
    }
}

// A little above that, the process starts but has no room for even a small page's fetch, which is not weighed as it
// allocates: walking up the caps, a verb refuses its page from the first cap at which it says anything of its own
// until the first at which it runs it, or its page's engine refuses to start, and never runs out of memory between.
// Near the first, steps of 256 KB are larger than the some 60 KB by which the layout that the system gives a process
// moves these edges from run to run; past it, steps of 64 KB walk the narrower bands between.
TEST(MemoryEdges, AVerbOfOnePageWithoutRoomForASmallOneRefusesItBeforeItsFetch) {
    if (UNDER_SANITIZER)
        GTEST_SKIP() << "runs under an address-space cap";
    Site site;
    const std::string url = site.page("/", "<title>T</title><p>Words");
    for (const std::string_view verb : {"tree", "find", "open --no-sign", "read --no-sign"}) {
        bool started = false;
        size_t refused = 0;
        int cap = 16 << 10;
        for (; cap <= 32 << 10; cap += refused >= 2 ? 64 : 256) {
            const Outcome outcome = run_shell(fmt::format("ulimit -v {} && $mavo {} {}", cap, verb, url));
            if (outcome.status == 0)
                break;
            const bool out_of_memory = outcome.err == "out of memory\n";
            EXPECT_FALSE(started && out_of_memory) << verb << " under " << cap;
            if (!out_of_memory) {
                started = true;
                ++refused;
                EXPECT_THAT(outcome.err, testing::AnyOf(testing::StartsWith("no room for the page: the process holds"),
                                                        testing::StartsWith("failed to create JS engine: ")))
                    << verb << " under " << cap << outcome;
            }
        }
        EXPECT_LE(cap, 32 << 10) << verb << " runs under no cap walked";
        EXPECT_GE(refused, 1U) << verb << ": no cap between its start and its run";
    }
}

} // namespace
} // namespace mavo::test
