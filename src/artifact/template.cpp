/*
 * Loads parameterised plans from JSON and fills in their inputs. load_template parses the text,
 * decodes it into a TemplateDoc, validates the steps against the declared inputs and then hashes
 * the document. bind_template_params takes such a document with the caller's parameters and
 * returns steps whose texts are final. Binding and secret_warnings look inputs up without
 * checking, so they rely on the validation having passed.
 */
#include "artifact/template.h"

#include "artifact/artifact.h"
#include "base/ascii.h"
#include "base/blake3.h"
#include "base/json_decoder.h"
#include "base/text.h"
#include "base/url.h"

#include <set>

namespace mavo::artifact {

namespace {

// Indexed by the value of InputType, and decode_input casts an index back to the enum, so the
// order must be that of the enumerators.
constexpr std::string_view TYPE_NAMES[] = {"string", "number", "boolean", "url"};

std::string_view type_name(InputType type) {
    return TYPE_NAMES[std::to_underlying(type)];
}

bool is_of_type(std::string_view text, InputType type) {
    switch (type) {
    case InputType::String: return true;
    // The JSON parser skips surrounding blanks, so the comparison with the trimmed text is what
    // refuses " 5". A text that does not parse becomes null, which is no number: "1e3" passes,
    // "+5" and "" do not.
    case InputType::Number: return text == trim(text) && parse_json(text).value_or(nullptr).is_number();
    case InputType::Boolean: return is_one_of(text, {"true", "false"});
    case InputType::Url: return Url::parse(text).has_value();
    }
    std::unreachable();
}

/// Unlike the records of other artifacts, those of a template are objects only, and have no unknown keys.
Result<> decode_object(const Json& value, std::string_view name, const std::vector<JsonField>& fields,
                       std::optional<std::string_view> tag_key = {}) {
    if (!value.is_object())
        return invalid_type(value, name);
    return decode_record(value, {name, UnknownKeys::Refuse, tag_key}, fields);
}

Result<> decode_input(const Json& value, TemplateInput& input) {
    const auto read_type = [&](const Json& name) -> Result<> {
        if (!name.is_string())
            return invalid_type(name, "a string");
        input.type = static_cast<InputType>(TRY(decode_enumerator(name, TYPE_NAMES)));
        return {};
    };
    // Held as raw JSON until the whole object is read, because it can only be judged once the type
    // is known, whichever key comes first.
    Json fallback;
    TRY(decode_object(value, "struct TemplateInput",
                      {{.key = "type", .required = true, .read = read_type},
                       defaulted_field("default", fallback),
                       defaulted_field("secret", input.secret)}));
    if (fallback.is_null())
        return {};
    input.default_value = json_scalar_to_string(fallback);
    // The default's JSON type has to fit as well as its text. For a number input, 5 is accepted
    // and "5" is refused, although both give the same text; for a string input it is the other way
    // round. Arrays and objects have no text and are refused too.
    const bool takes_string = input.type == InputType::String || input.type == InputType::Url;
    if (!input.default_value || fallback.is_string() != takes_string || !is_of_type(*input.default_value, input.type))
        return fail("the default is not a {}", type_name(input.type));
    return {};
}

Result<> decode_target(const Json& value, LocatorSpec& target) {
    TRY(decode_object(value, "struct LocatorSpec",
                      {defaulted_field("role", target.role), defaulted_field("name", target.name),
                       defaulted_field("tag", target.tag), defaulted_field("section", target.section),
                       defaulted_field("attrs", target.attrs)}));
    // An empty `attrs` counts as nothing given, but an empty string in one of the other four
    // counts as given.
    if (!target.role && !target.name && !target.tag && !target.section && target.attrs.empty())
        return fail("a target needs at least one of `role`, `name`, `tag`, `section`, `attrs`");
    return {};
}

Result<> decode_text(const Json& value, TemplateStep& step) {
    if (value.is_string())
        return mavo::decode_json(value, step.text);
    // `input` is set only on this path, and its presence is how later code tells a reference from
    // a literal.
    return decode_object(value, R"(a string or {"input": name})", {required_field("input", step.input.emplace())});
}

Result<> decode_step(const Json& value, TemplateStep& step) {
    // The verb is read first because it decides which other keys are allowed. `open` takes `url`,
    // `fill` takes `target` and `value`, and the rest take `target` alone; since unknown keys are
    // refused, a `value` on a click fails.
    step.verb = static_cast<Verb>(TRY(decode_tag(value, {"TemplateStep", "verb"}, VERB_NAMES)));
    const JsonReader read_text = [&](const Json& text) { return decode_text(text, step); };
    const JsonReader read_target = [&](const Json& target) { return decode_target(target, step.target); };
    std::vector<JsonField> fields;
    if (step.verb == Verb::Open)
        fields.push_back({.key = "url", .required = true, .read = read_text});
    else
        fields.push_back({.key = "target", .required = true, .read = read_target});
    if (step.verb == Verb::Fill)
        fields.push_back({.key = "value", .required = true, .read = read_text});
    return decode_object(value, "struct TemplateStep", fields, "verb");
}

Result<> decode_inputs(const Json& value, std::map<std::string, TemplateInput>& inputs) {
    return decode_members(value, [&](const std::string& name, const Json& input) {
        return with_prefix(fmt::format("input `{}`: ", escape_control_characters(name)),
                           decode_input(input, inputs[name]));
    });
}

Result<> decode_steps(const Json& value, std::vector<TemplateStep>& steps) {
    return decode_elements(value, [&](const Json& step) {
        // Made before the step is appended, so that the first one is "step 0". Inside the call
        // below, the order in which the arguments are evaluated would leave the number open.
        const std::string prefix = fmt::format("step {}: ", steps.size());
        return with_prefix(prefix, decode_step(step, steps.emplace_back()));
    });
}

// Needs the whole document, as a step may name an input that is decoded after it. The URL of an
// `open` is checked here only if it is a literal; one that comes from an input is checked in
// bind_template_params, when its value is known.
Result<> validate_steps(const TemplateDoc& doc) {
    if (doc.steps.empty() || doc.steps.front().verb != Verb::Open)
        return fail("the first step must be `open`");
    for (size_t position = 0; position < doc.steps.size(); ++position) {
        const TemplateStep& step = doc.steps[position];
        if (step.input && !doc.inputs.contains(*step.input))
            return fail("step {}: input `{}` is not declared", position, escape_control_characters(*step.input));
        if (!step.input && step.verb == Verb::Open)
            TRY(with_prefix(fmt::format("step {}: invalid URL: ", position), Url::parse(step.text)));
    }
    return {};
}

Result<> check_embedded_hash(std::string_view embedded, std::string_view computed) {
    // The form is checked first, so an uppercase digest is reported as badly written and not as a
    // mismatch. It also means that the mismatch message prints nothing but hex digits.
    if (embedded.size() != 64 || embedded.find_first_not_of("0123456789abcdef") != std::string_view::npos)
        return fail("template_hash must be 64 lowercase hex characters");
    if (embedded != computed)
        return fail("template_hash mismatch: embedded {}, computed {}", embedded, computed);
    return {};
}

using Bindings = std::map<std::string, std::string>;

// Goes over the parameters first and the declared inputs second. On success every declared input
// has a value of its type, including inputs that no step uses, so one without a default must be
// given even then.
Result<Bindings> bind_inputs(const TemplateDoc& doc, std::span<const std::string> params) {
    Bindings values;
    for (const std::string& param : params) {
        const auto pair = split_once(param, '=');
        if (!pair)
            return fail("--param needs NAME=VALUE");
        const std::string name(pair->first);
        if (!doc.inputs.contains(name))
            return fail("the template has no input `{}`", escape_control_characters(name));
        values[name] = pair->second;
    }
    for (const auto& [name, input] : doc.inputs) {
        // try_emplace leaves a value from a parameter in place, so the default only fills a gap.
        if (input.default_value)
            values.try_emplace(name, *input.default_value);
        if (!values.contains(name))
            return fail("input `{0}` is missing: pass --param {0}=VALUE", name);
        if (!is_of_type(values[name], input.type))
            return fail("input `{}` must be a {}", escape_control_characters(name), type_name(input.type));
    }
    return values;
}

} // namespace

bool TemplateDoc::allows(const Url& url) const {
    return !url.host().empty() && std::ranges::any_of(domains, [&](const std::string& domain) {
        return equals_ignoring_ascii_case(domain, url.host());
    });
}

std::vector<std::string> TemplateDoc::secret_warnings() const {
    std::vector<std::string> names;
    std::set<std::string_view> seen;
    for (const TemplateStep& step : steps) {
        // The insertion stands last so that it runs only for a secret input being filled. If steps
        // fill `password`, `user` and `password` again, and only `password` is secret, the result
        // is `password` once.
        if (step.verb == Verb::Fill && step.input && inputs.at(*step.input).secret && seen.insert(*step.input).second)
            names.push_back(*step.input);
    }
    return names;
}

Result<TemplateDoc> load_template(std::string_view text) {
    const Json value =
        TRY(with_prefix("not valid JSON: ",
                        parse_json_with_unique_keys(text, ARTIFACT_DEPTH_LIMIT, artifact_memory_limit(text.size()))));
    // Checked before the fields are decoded, so a document of another schema gets this message and
    // not a complaint about its keys.
    if (const std::string* schema = find_string(value, "schema"); !schema || *schema != TEMPLATE_SCHEMA)
        return fail("schema must be `{}`", TEMPLATE_SCHEMA);

    TemplateDoc doc;
    std::optional<std::string> embedded_hash;
    const JsonReader read_inputs = [&](const Json& inputs) { return decode_inputs(inputs, doc.inputs); };
    const JsonReader read_steps = [&](const Json& steps) { return decode_steps(steps, doc.steps); };
    TRY(decode_object(value, "struct TemplateDoc",
                      {
                          required_field("id", doc.id),
                          required_field("version", doc.version),
                          required_field("domains", doc.domains),
                          {.key = "inputs", .required = false, .read = read_inputs},
                          {.key = "steps", .required = true, .read = read_steps},
                          defaulted_field("template_hash", embedded_hash),
                      },
                      "schema"));
    TRY(validate_steps(doc));

    // Hashes the parsed JSON, not the decoded struct, and leaves out the key that would hold the
    // result, so adding a hash to a document does not change its hash.
    doc.template_hash = blake3_hex(to_canonical_json(value, {"template_hash"}));
    doc.carries_hash = embedded_hash.has_value();
    if (embedded_hash)
        TRY(check_embedded_hash(*embedded_hash, doc.template_hash));
    return doc;
}

Result<std::vector<TemplateStep>> bind_template_params(const TemplateDoc& doc, std::span<const std::string> params) {
    const Bindings values = TRY(bind_inputs(doc, params));
    // A copy, so the same document can be bound again with other parameters.
    std::vector<TemplateStep> steps = doc.steps;
    for (TemplateStep& step : steps) {
        if (!step.input)
            continue;
        step.text = values.at(*step.input);
        // Needed beside the type check in bind_inputs: an input declared as a string accepts
        // "hello", which cannot be opened.
        if (step.verb == Verb::Open && !is_of_type(step.text, InputType::Url))
            return fail("input `{}` is opened, so it must be a url", escape_control_characters(*step.input));
    }
    return steps;
}

// A string comes back without quotes, 5 as "5" and true as "true". Null, arrays and objects have
// no such text and give nullopt.
std::optional<std::string> json_scalar_to_string(const Json& value) {
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_number() || value.is_boolean())
        return to_compact_json(value);
    return std::nullopt;
}

} // namespace mavo::artifact
