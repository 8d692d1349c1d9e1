#pragma once

#include "artifact/key_store.h"
#include "artifact/plat.h"
#include "artifact/trace_executor.h"
#include "base/json.h"
#include "support/json.h"
#include "support/process.h"

#include <gmock/gmock.h>

namespace mavo::test {

/// A folder in which the executable runs, and in which the artifacts it is given are made.
class ArtifactFiles : public testing::Test {
protected:
    Outcome mavo(Words args, std::map<std::string, std::string> env = {}) const {
        return run_mavo(std::move(args), {.env = std::move(env), .directory = dir_.path()});
    }

    std::string write(std::string_view name, const Json& value) const {
        dir_.write(name, to_compact_json(value));
        return std::string(name);
    }

    Json read(std::string_view name) const { return parse_json(dir_.read(name), 1024).value(); }

    /// A bare key that the executable made.
    artifact::SigningIdentity make_key(const std::string& name) const {
        const Outcome made = mavo({"identity", "init", "--plaintext", "--path", name});
        EXPECT_EQ(made.status, 0) << made;
        return artifact::decode_identity_key_file(dir_.path(name), std::nullopt).value();
    }

    /// A plat as a stamp would leave it, unsigned unless there is an identity.
    static Json plat(const artifact::SigningIdentity* identity = nullptr,
                     std::optional<std::string> lineage = std::nullopt) {
        Json plat = json(R"({"url":"https://a.example/b","input_url":"https://a.example/","title":"A",
            "plan":[{"verb":"open","url":"https://a.example/"},{"verb":"click","ref":"@e1"}],
            "steps":[{"index":0,"status":"ok"},{"index":1,"status":"ok"}],"http_status":200,"seed":0,
            "cassette":{"records":[{"method":"GET","status":200}]},"tree":{"children":[{"text":"x"}]},
            "actions":[{"ref":"@e1","role":"link"}]})");
        if (lineage)
            plat["lineage"] = *lineage;
        if (identity)
            EXPECT_TRUE(artifact::sign_plat(*identity, plat));
        else
            plat["plat_hash"] = artifact::plat_hash(plat);
        return plat;
    }

    /// A receipt of a trace that opened one page, signed with the key file `key`.
    std::string write_receipt(std::string_view name, const std::string& key,
                              artifact::ReceiptMode mode = artifact::ReceiptMode::Recording) const {
        const auto open_page = [](const Url& url) -> Result<artifact::OpenedPage> {
            return artifact::OpenedPage{url, "page text"};
        };
        const Url url = Url::parse("https://a.example/").value();
        const auto written = artifact::run_trace_and_sign_receipt(open_page, artifact::open_url_trace(url),
                                                                  {dir_.path(name), dir_.path(key), mode, 7});
        EXPECT_TRUE(written) << written.error().message;
        return std::string(name);
    }

    TempDir dir_;
};

} // namespace mavo::test
