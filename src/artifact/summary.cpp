/*
 * Builds short reports on artifacts, as aligned lines of text or as a JSON object.
 * summarize_artifact picks a function by kind; that function reads its fields through the lenient
 * lookups and hands a list of facts to summarize, which renders the one form asked for. The facts
 * mostly hold views into the artifact, so the artifact has to outlive the call that renders them.
 * diff_plats stands apart: it compares two plats and fills both forms.
 */
#include "artifact/summary.h"

#include "artifact/plat.h"
#include "artifact/template.h"
#include "base/text.h"

#include <cstring>
#include <variant>

namespace mavo::artifact {

namespace {

using Path = std::initializer_list<std::string_view>;

// Follows the keys downwards from the root. Once one is missing the value stays null through the
// rest of the path, so callers test only the final result. An empty path gives the root itself.
const Json* find_at(const Json& root, Path path) {
    const Json* value = &root;
    for (const std::string_view key : path)
        value = value ? find_member(*value, key) : nullptr;
    return value;
}

/// A view of the artifact's own text, which may be as long as the file: the summary copies it at most once.
std::string_view text_at(const Json& root, Path path) {
    const Json* value = find_at(root, path);
    return value && value->is_string() ? std::string_view(value->get_ref<const std::string&>()) : std::string_view();
}

// Null stands both for a missing value and for one that is not an array. An empty array is
// returned as it is, which lets compare_plans tell an empty plan from an absent one.
const Json* array_at(const Json& root, Path path) {
    const Json* value = find_at(root, path);
    return value && value->is_array() ? value : nullptr;
}

// Gives 0 for an empty array, a missing value and a value of another type alike.
size_t count_at(const Json& root, Path path) {
    const Json* array = array_at(root, path);
    return array ? array->size() : 0;
}

// One entry of a summary. The JSON form uses `key` and `value`; the text form uses `label` and
// then `shown` if it is set, else `value`. Leaving out `label` repeats the key, while an explicit
// nullopt keeps the fact out of the text only.
struct Fact {
    std::string_view key;
    /// A text of the artifact, or a value of the summary's own.
    std::variant<std::string_view, Json> value;
    /// Of its line of text; none for a fact without one.
    std::optional<std::string_view> label = key;
    /// When the line does not simply show the value.
    std::optional<std::string> shown;
};

/// Whether `escape_control_characters` would change the text: a C0 control, DEL or a C1 control (C2 80 to C2 9F).
/// The texts may be as long as the file, so they are looked over sixteen bytes at a time, and only a run that may hold
/// one is looked at byte by byte.
bool holds_control_characters(std::string_view text) {
    const auto is_control_at = [&](size_t at) {
        const auto byte = static_cast<uint8_t>(text[at]);
        if (byte != 0xC2)
            return byte < 0x20 || byte == 0x7F;
        // The second byte is looked up in the whole text, not in the current block, so a pair
        // split between two blocks is still found. C2 9B is a control, C2 B0 (the degree sign) is
        // not, and a C2 that ends the text is not.
        return at + 1 < text.size() && static_cast<uint8_t>(text[at + 1]) >= 0x80 &&
               static_cast<uint8_t>(text[at + 1]) <= 0x9F;
    };
    using Bytes = uint8_t __attribute__((vector_size(16)));
    size_t at = 0;
    for (; at + sizeof(Bytes) <= text.size(); at += sizeof(Bytes)) {
        Bytes bytes;
        // Copied because the text need not be aligned for a vector load.
        std::memcpy(&bytes, text.data() + at, sizeof bytes);
        // Each comparison sets a matching byte to all ones and others to zero. C2 is only a
        // suspect here, since whether it begins a control depends on the byte after it.
        const auto suspects = (bytes < 0x20) | (bytes == 0x7F) | (bytes == 0xC2);
        uint64_t halves[2];
        std::memcpy(halves, &suspects, sizeof halves);
        if ((halves[0] | halves[1]) == 0)
            continue;
        // A block with suspects may still hold no control, as with C2 B0; the scan then goes on to
        // the next block.
        for (size_t inside = at; inside < at + sizeof(Bytes); ++inside) {
            if (is_control_at(inside))
                return true;
        }
    }
    // The last bytes, fewer than sixteen, or the whole text if it is shorter than one block.
    for (; at < text.size(); ++at) {
        if (is_control_at(at))
            return true;
    }
    return false;
}

// The JSON form returns early, before any line is built. The text form first collects labels and
// views of the shown texts, then joins them in a buffer of the exact size. The kind comes first in
// both.
Summary summarize(ArtifactKind kind, SummaryForm form, size_t label_width, std::initializer_list<Fact> facts) {
    const Fact kind_fact{"kind", std::string_view(kind_label(kind))};
    Summary summary;
    if (form == SummaryForm::Json) {
        const auto add = [&](const Fact& fact) {
            const auto* text = std::get_if<std::string_view>(&fact.value);
            summary.json[fact.key] = text ? Json(std::string(*text)) : std::get<Json>(fact.value);
        };
        add(kind_fact);
        std::ranges::for_each(facts, add);
        return summary;
    }
    std::vector<std::string> labels;
    std::vector<std::string> scalars;
    std::vector<std::string> escaped;
    std::vector<std::string_view> shown;
    const auto add = [&](const Fact& fact) {
        if (!fact.label)
            return;
        // The width is a minimum that pads on the right: "url: " grows from 5 to 16 characters in
        // a plat's summary, and a label longer than the width is kept whole.
        labels.push_back(fmt::format("{:{}}", fmt::format("{}: ", *fact.label), label_width));
        std::string_view text;
        if (fact.shown)
            text = *fact.shown;
        else if (const auto* own = std::get_if<std::string_view>(&fact.value))
            text = *own;
        else
            text = scalars.emplace_back(json_scalar_to_string(std::get<Json>(fact.value)).value_or(""));
        // The artifact's texts go to a terminal: none may move its cursor or set its title.
        shown.push_back(holds_control_characters(text) ? escaped.emplace_back(escape_control_characters(text)) : text);
    };
    // The texts of the scalars and the escaped texts stay where they are made.
    scalars.reserve(facts.size() + 1);
    // One slot for each fact and one for the kind. Growing past that would move the strings, and
    // `shown` holds views into them; a short string keeps its characters inside the object, so its
    // view would dangle.
    escaped.reserve(facts.size() + 1);
    add(kind_fact);
    std::ranges::for_each(facts, add);
    size_t size = 0;
    // The extra 1 is the newline.
    for (size_t at = 0; at < labels.size(); ++at)
        size += labels[at].size() + shown[at].size() + 1;
    summary.text.reserve(size);
    for (size_t at = 0; at < labels.size(); ++at)
        summary.text.append(labels[at]).append(shown[at]).append(1, '\n');
    return summary;
}

// Units are steps of 1024 and get one decimal, while plain bytes get none: 1023 gives "1023 B",
// 1536 gives "1.5 KB" and 1572864 gives "1.5 MB".
std::string describe_size(size_t bytes) {
    constexpr size_t KB = 1024;
    constexpr size_t MB = KB * KB;
    if (bytes < KB)
        return fmt::format("{} B", bytes);
    const auto size = static_cast<double>(bytes);
    return bytes < MB ? fmt::format("{:.1f} KB", size / KB) : fmt::format("{:.1f} MB", size / MB);
}

Summary summarize_plat(const Json& plat, size_t size, SummaryForm form) {
    // A check that yields no answer counts as not verified.
    const bool verified = plat_hash_matches(plat).value_or(false);
    const size_t actions = count_at(plat, {"plan"});
    const size_t records = count_at(plat, {"cassette", "records"});
    // Tells only that both keys are present; the signature itself is not checked here.
    const bool sealed = plat.contains("alg") && plat.contains("signature");
    const Json* partial = find_member(plat, "partial");
    return summarize(
        ArtifactKind::Plat, form, 16,
        {
            {"plat_hash", text_at(plat, {"plat_hash"})},
            {"verified", Json(verified), "verified", verified ? "yes" : "no (embedded hash does not match recomputed)"},
            {"size_bytes", Json(size), "size", describe_size(size)},
            {"url", text_at(plat, {"url"})},
            {"title", text_at(plat, {"title"})},
            {"plan_count", Json(actions), "plan", fmt::format("{} actions", actions)},
            {"cassette_records", Json(records), "cassette", fmt::format("{} records", records)},
            {"step_count", Json(count_at(plat, {"steps"})), "steps"},
            {"sealed", Json(sealed), "sealed", sealed ? "yes" : "no"},
            {"partial", Json(partial && *partial == true)},
        });
}

Summary summarize_sealed_plat(const Json& envelope, SummaryForm form) {
    return summarize(ArtifactKind::SealedPlat, form, 16,
                     {
                         {"alg", text_at(envelope, {"alg"})},
                         {"public_key", text_at(envelope, {"signature", "public_key"})},
                         {"content_url", text_at(envelope, {"content", "url"})},
                         {"content_plat_hash", text_at(envelope, {"content", "plat_hash"}), "inner plat_hash"},
                     });
}

/// A text that has no line when it is empty.
Fact optional_fact(std::string_view key, std::string_view text, std::string_view label) {
    // Only the line of text goes away. The JSON form still has the key, with an empty string.
    return {key, text, text.empty() ? std::nullopt : std::optional(label)};
}

Summary summarize_receipt(const Json& receipt, SummaryForm form) {
    // A seed that is missing, negative, fractional or not a number is reported as 0, the same as a
    // real seed of 0.
    const Json* seed = find_member(receipt, "seed");
    return summarize(
        ArtifactKind::Receipt, form, 20,
        {
            {"mode", text_at(receipt, {"mode"})},
            {"seed", Json(seed && seed->is_number_unsigned() ? seed->get<uint64_t>() : 0)},
            {"trace_hash", text_at(receipt, {"trace_hash"})},
            {"public_key", text_at(receipt, {"signature", "public_key"})},
            optional_fact("gen_time", text_at(receipt, {"tsa_anchor", "gen_time"}), "tsa_anchor.gen_time"),
            optional_fact("produced_plat_hash", text_at(receipt, {"produced_plat_hash"}), "produced_plat_hash"),
        });
}

Summary summarize_fingerprint(const Json& fingerprint, SummaryForm form) {
    return summarize(ArtifactKind::Fingerprint, form, 13,
                     {
                         {"algorithm", text_at(fingerprint, {"algorithm"})},
                         {"url", text_at(fingerprint, {"url"})},
                         {"site_id", text_at(fingerprint, {"site_id"})},
                         {"trace_id", text_at(fingerprint, {"trace_id"})},
                         {"action_count", Json(count_at(fingerprint, {"actions"})), "actions"},
                     });
}

// Works on a loaded template, not on raw JSON. load_template refuses a document whose own hash is
// wrong, so `ok` is true for whatever gets here, and `hash_matches` is true when a hash was
// carried and null when there was none.
Summary summarize_template(const TemplateDoc& doc, SummaryForm form) {
    return summarize(ArtifactKind::Template, form, 15,
                     {
                         {"schema", std::string_view(TEMPLATE_SCHEMA)},
                         {"id", std::string_view(doc.id)},
                         {"version", Json(doc.version)},
                         {"template_hash", std::string_view(doc.template_hash)},
                         {"steps", Json(doc.steps.size())},
                         {"ok", Json(true), std::nullopt},
                         {"hash_matches", doc.carries_hash ? Json(true) : Json(), std::nullopt},
                         {"secret_warnings", Json(doc.secret_warnings()), std::nullopt},
                     });
}

// Null means that the plat has no plan array. Two plans of equal length can still differ, so
// "different (a: 3 / b: 3)" is a possible answer.
std::string compare_plans(const Json* a, const Json* b) {
    if (!a || !b)
        return a ? "only in a" : b ? "only in b" : "absent";
    if (is_same_json(*a, *b))
        return fmt::format("identical ({} actions)", a->size());
    return fmt::format("different (a: {} / b: {})", a->size(), b->size());
}

} // namespace

Result<Summary> summarize_artifact(const Artifact& artifact, SummaryForm form) {
    switch (artifact.kind) {
    case ArtifactKind::Plat: return summarize_plat(artifact.value, artifact.size, form);
    case ArtifactKind::SealedPlat: return summarize_sealed_plat(artifact.value, form);
    case ArtifactKind::Receipt: return summarize_receipt(artifact.value, form);
    case ArtifactKind::Fingerprint: return summarize_fingerprint(artifact.value, form);
    // Parsed again from the text, because loading also validates and hashes the template. This is
    // the one case that can fail.
    case ArtifactKind::Template: return summarize_template(TRY(load_template(artifact.text)), form);
    }
    // The switch has no default, so a new kind needs its own case; reaching this point is
    // undefined behaviour.
    std::unreachable();
}

PlatDiff diff_plats(const Json& a, const Json& b) {
    // Both hashes are computed from the contents, so a `plat_hash` written in either plat does not
    // decide the outcome. The plans are compared separately, since plats with different hashes may
    // share a plan.
    const std::string hash_a = plat_hash(a);
    const std::string hash_b = plat_hash(b);
    const bool identical = hash_a == hash_b;
    const std::string plan = compare_plans(array_at(a, {"plan"}), array_at(b, {"plan"}));
    const std::string hashes = identical
                                   ? fmt::format("IDENTICAL ({})", hash_a)
                                   : fmt::format("DIFFERENT\n             a: {}\n             b: {}", hash_a, hash_b);
    Summary summary;
    summary.text = fmt::format("plat_hash:   {}\nplan:        {}\n", hashes, plan);
    summary.json = {{"kind", "plat-diff"},
                    {"plat_hash_a", hash_a},
                    {"plat_hash_b", hash_b},
                    {"identical", identical},
                    {"plan", plan}};
    return {identical, std::move(summary)};
}

} // namespace mavo::artifact
