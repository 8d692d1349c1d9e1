/*
 * Decodes records into one sample struct, first from parsed JSON values and then straight from
 * text, and compares the outcome with a string. Each row gets a fresh struct, whose list of fields
 * is handed to the decoder; the outcome is then either the error's message or the struct written
 * back as a compact array. The two tests differ in what the decoder can see: text still has its
 * written order, repeated keys and positions.
 */
#include "base/json_decoder.h"
#include "support/json.h"

#include <gtest/gtest.h>

namespace mavo::test {
namespace {

using Rows = std::initializer_list<std::pair<std::string_view, std::string_view>>;

struct Job {
    std::string name;
    uint8_t depth = 1;
    std::optional<size_t> cap;
    std::optional<std::string> aria_label;
    std::vector<std::pair<std::string, bool>> flags;
    Json payload;

    // The order here is the order of the elements when a record comes as an array. The decoder
    // fills the members through this list, so the job must outlive it.
    std::vector<JsonField> fields() {
        return {required_field("name", name),    defaulted_field("depth", depth),
                size_field("cap", cap),          defaulted_field("aria_label", aria_label, "aria-label"),
                defaulted_field("flags", flags), required_field("payload", payload)};
    }

    std::string outcome(const Result<>& decoded) const {
        if (!decoded)
            return decoded.error().message;
        return to_compact_json(
            Json::array({name, depth, value_or_null(cap), value_or_null(aria_label), flags, payload}));
    }
};

TEST(JsonDecoder, ReadsRecordsByKeyOrByPosition) {
    // `["a"]` may lack positions 1 to 4, which have defaults, and fails at `payload`, position 5,
    // hence "invalid length 5". Where both `name` and `depth` are wrong, `depth` is reported, as a
    // parsed object holds its keys sorted.
    for (const auto& [text, outcome] : Rows{
             {R"({"name":"a","payload":null,"cap":null,"other":1})", R"(["a",1,null,null,[],null])"},
             {R"({"name":"a","payload":1,"aria-label":"b"})", R"(["a",1,null,"b",[],1])"},
             {R"(["a",255,3,null,[["x",true]],{}])", R"(["a",255,3,null,[["x",true]],{}])"},
             {"{}", "missing field `name`"},
             {R"({"aria-label":"a","aria_label":"b"})", "duplicate field `aria_label`"},
             {R"({"name":5,"depth":"x\n"})", R"(invalid type: string "x\n", expected u8)"},
             {R"({"name":null})", "invalid type: null, expected a string"},
             {R"({"depth":300})", "invalid value: integer `300`, expected u8"},
             {R"({"depth":2.0})", "invalid type: floating point `2.0`, expected u8"},
             {R"({"cap":-1})", "invalid value: integer `-1`, expected usize"},
             {R"({"flags":{}})", "invalid type: map, expected a sequence"},
             {R"({"flags":[["x"]]})", "invalid length 1, expected a tuple of size 2"},
             {R"({"flags":[["x",[]]]})", "invalid type: sequence, expected a boolean"},
             {R"({"flags":[["x",true,1]]})", "invalid length 3, expected fewer elements in array"},
             {R"(["a"])", "invalid length 5, expected struct Job with 6 elements"},
             {R"(["a",1,1,"b",[],1,1])", "invalid length 7, expected fewer elements in array"},
             {"true", "invalid type: boolean `true`, expected struct Job"},
         }) {
        Job job;
        EXPECT_EQ(job.outcome(decode_record(json(text), {"struct Job"}, job.fields())), outcome) << text;
    }
}

TEST(JsonDecoder, ReadsTextInWrittenOrderAndSaysWhere) {
    // The same two mistakes now report `name`, written first, at column 9 where the 5 stands. An
    // unknown key may repeat, and inside `payload` the last of two equal keys wins.
    for (const auto& [text, outcome] : Rows{
             {R"({"x":1,"x":2,"payload":{"k":1,"k":2},"name":"a"})", R"(["a",1,null,null,[],{"k":2}])"},
             {R"( ["a",2,null,null,[],0] )", R"(["a",2,null,null,[],0])"},
             {R"({"name":5,"depth":"x"})", "invalid type: integer `5`, expected a string at line 1 column 9"},
             {R"({"name":"a","name":"b"})", "duplicate field `name` at line 1 column 22"},
             {R"({"name":"a"})", "missing field `payload` at line 1 column 12"},
             {R"({"name":"a","payload":1}x)", "trailing characters at line 1 column 25"},
             {R"({"name":"a")", "EOF while parsing an object at line 1 column 11"},
             {"17", "invalid type: integer `17`, expected struct Job at line 1 column 2"},
         }) {
        Job job;
        EXPECT_EQ(job.outcome(decode_record_text(text, {"struct Job"}, job.fields())), outcome) << text;
    }
}

} // namespace
} // namespace mavo::test
