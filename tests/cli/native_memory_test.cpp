#include "support/deadline.h"
#include "support/json.h"
#include "support/process.h"
#include "support/site.h"

#include <gmock/gmock.h>

#include <chrono>

// What native code makes from the text and lists that a page chooses, seen through the executable: each input ends
// with the engine's out-of-memory error, its whole answer, or at the timeout.
namespace mavo::test {
namespace {

constexpr std::string_view OUT_OF_MEMORY = "InternalError: out of memory";

TEST(PageMadeCopies, EndAtTheMemoryLimitOrGiveTheirWholeAnswer) {
    Site site;
    const std::string url = site.page("/p.html", "<p>x</p>");
    // Each row's code is the body of a function, which gives the answer or the text of what it threw.
    struct Row {
        const char* label;
        std::string code;
        Json answer;
    };
    const Row rows[] = {
        {"one selector of 10 MB", "return document.querySelectorAll(',a'.repeat(5e6).slice(1))", OUT_OF_MEMORY},
        {"closest of it", "return document.body.closest(',a'.repeat(5e6).slice(1))", OUT_OF_MEMORY},
        {"25 selectors of 256 KB, then a string of 200 MB",
         "for (let i = 0; i < 25; i++) document.querySelectorAll('a' + i + ',p'.repeat(1 << 17));"
         "return 'x'.repeat(200 << 20).length",
         200 << 20},
        {"what a query finds out",
         "document.body.innerHTML = ('<b></b>' + '<!---->'.repeat(4095)).repeat(64);"
         "return document.querySelectorAll(Array.from({length: 4096}, (_, i) => 'a' + i + ' + b').join()).length",
         OUT_OF_MEMORY},
        {"classList of a class attribute of 8 MB, then a string of 100 MB",
         "const d = document.createElement('div'); d.className = 'a '.repeat(4e6);"
         "return [d.classList.contains('b'), d.classList.toggle('b'), 'x'.repeat(100 << 20).length]",
         Json::array({false, true, 100 << 20})},
        {"DOMParser of markup past the limit",
         "return new DOMParser().parseFromString('<i>a</i>'.repeat(3e6), 'text/html')", OUT_OF_MEMORY},
        {"twenty URLs of 50 MB",
         "const s = 'http://a.test/?' + 'x'.repeat(50 << 20); const u = [];"
         "for (let i = 0; i < 20; i++) u.push(new URL(s + i)); return u.length",
         OUT_OF_MEMORY},
        {"twenty Headers of 100 MB",
         "const v = 'v'.repeat(1e8); const h = []; for (let i = 0; i < 20; i++) h.push(new Headers({a: v}));"
         "return h.length",
         OUT_OF_MEMORY},
        {"an import of 64 MiB", "return import('./' + 'x'.repeat(64 << 20)).catch(e => String(e))", OUT_OF_MEMORY},
        {"the import function of it", "return globalThis.import('./' + 'x'.repeat(64 << 20)).catch(e => String(e))",
         OUT_OF_MEMORY},
        {"an import of 1 MiB that fits",
         "return import('./' + 'x'.repeat(1 << 20)).catch(e => e.message.startsWith('Error loading module'))", true},
        {"btoa of 150 MiB", "return btoa('x'.repeat(150 << 20)).length", OUT_OF_MEMORY},
        {"atob of 100 MB of characters above U+007F", "return atob('6enp'.repeat(25e6)).length", OUT_OF_MEMORY},
        {"btoa and atob of 30 MB that fit",
         "const s = '\\xe9x'.repeat(15e6); return [btoa(s).length, atob(btoa(s)) === s]",
         Json::array({40'000'000, true})},
        {"outerHTML of 40 MB that fits",
         "const d = document.createElement('div');"
         "for (let i = 0; i < 4; i++) d.appendChild(document.createElement('p')).textContent = '&'.repeat(2 << 20);"
         "return d.outerHTML.length",
         4 * (7 + 5 * (2 << 20)) + 11},
    };
    for (const Row& row : rows) {
        const std::string code = "(() => { try { " + row.code + " } catch (e) { return String(e); } })()";
        const Outcome outcome = run_mavo({"eval-dom", url, code});
        EXPECT_EQ(outcome.status, 0) << row.label << "\n" << outcome;
        EXPECT_EQ(outcome.json()["value"], row.answer) << row.label;
    }
}

TEST(PageMadeCopies, LongWalksOverPageMadeTextEndAtTheTimeout) {
    Site site;
    const std::string url = site.page("/p.html", "<p>x</p>");
    // Each is one native call that runs for several seconds or more here, unless it polls; the class attribute takes a
    // tenth of the timeout to build. Every class asked for is the same: a list of 20,000 took under a second.
    const std::string classes = "document.body.className = 'a '.repeat(2e6) + 'b';";
    const std::string names = "Array(2e4).fill('z')";
    const std::string cases[] = {
        classes + "document.body.classList.remove(..." + names + ")",
        classes + "document.body.classList.add(..." + names + ")",
        classes + "document.getElementsByClassName('b '.repeat(2e5))",
        classes + "document.querySelectorAll('.b'.repeat(2e5))",
    };
    for (const std::string& code : cases) {
        const auto start = std::chrono::steady_clock::now();
        const Outcome outcome = run_mavo({"eval-dom", "--js-timeout", "1s", url, code});
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << code;
        EXPECT_EQ(outcome.status, 1) << code;
        EXPECT_EQ(outcome.json()["error"]["kind"], "timeout") << outcome;
    }
}

TEST(PageMadeCopies, ParsesOfPageMadeMarkupEndAtTheTimeout) {
    Site site;
    const std::string url = site.page("/p.html", "<p>x</p>");
    // Markup that takes seconds to parse and little memory to hold: 60 MB of references that are not references, which
    // all go into one text, or 120 MB of them into the value of one attribute of one tag, which is read twice as fast.
    const std::string cases[] = {
        "document.body.innerHTML = '&am'.repeat(2e7); 0",
        "new DOMParser().parseFromString('&am'.repeat(2e7), 'text/html'); 0",
        "document.createElement('div').insertAdjacentHTML('beforeend', '&am'.repeat(2e7)); 0",
        "document.body.innerHTML = '<i title=\"' + '&am'.repeat(4e7) + '\">'; 0",
    };
    for (const std::string& code : cases) {
        const auto start = std::chrono::steady_clock::now();
        const Outcome outcome = run_mavo({"eval-dom", "--js-timeout", "1s", url, code});
        // The record tells when the script stopped; the process around it, well short of the last resort.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << code;
        EXPECT_EQ(outcome.status, 1) << code;
        const Json error = outcome.json()["error"];
        EXPECT_EQ(error["kind"], "timeout") << outcome;
        // A sanitizer's build is slower to come back from the parse to the interrupt.
        EXPECT_LT(error["elapsed_ms"].get<uint64_t>(), UNDER_SANITIZER ? 3000U : 1500U) << code;
    }
}

TEST(PageMadeCopies, Base64OfAHundredMegabytesEndsWithinHalfASecondOfTheTimeout) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer takes longer than the timeout to build the inputs";
#endif
    // Each ends with its answer, the out-of-memory error or the timeout; none runs on past the timeout unpolled.
    const std::string cases[] = {
        "btoa('x'.repeat(1e8)).length",      "btoa('x'.repeat(150 * 2 ** 20)).length",
        "btoa('\\xe9'.repeat(75e6)).length", "atob('eHh4'.repeat(33e6)).length",
        "atob('6enp'.repeat(25e6)).length",
    };
    for (const std::string& code : cases) {
        const Outcome outcome = run_mavo({"eval-js", "--js-timeout", "1s", code});
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(outcome.wall);
        const Json json = outcome.json();
        // A timeout tells by its record when the script stopped; the process then frees what it made. Both are
        // counted on the process's processor, which a loaded machine shares out.
        const bool timed_out = json["ok"] == false && json["error"]["kind"] == "timeout";
        if (timed_out) {
            const auto elapsed = std::chrono::milliseconds(json["error"]["elapsed_ms"].get<uint64_t>());
            EXPECT_LT(on_its_processor(elapsed - std::chrono::seconds(1), outcome), PAST_THE_TIMEOUT) << code;
        } else {
            EXPECT_LT(on_its_processor(took, outcome), std::chrono::milliseconds(1500)) << code;
        }
        EXPECT_LT(on_its_processor(took, outcome), std::chrono::seconds(3)) << code;
        if (json["ok"] == true)
            continue;
        const Json& error = json["error"];
        EXPECT_TRUE(error["kind"] == "timeout" || error["message"] == "out of memory") << code << '\n' << outcome;
    }
}

} // namespace
} // namespace mavo::test
