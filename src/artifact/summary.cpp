#include "artifact/summary.h"

#include "artifact/plat.h"
#include "artifact/template.h"

namespace mavo::artifact {

namespace {

using Path = std::initializer_list<std::string_view>;

const Json* find_at(const Json& root, Path path) {
    const Json* value = &root;
    for (const std::string_view key : path)
        value = value ? find_member(*value, key) : nullptr;
    return value;
}

std::string text_at(const Json& root, Path path) {
    const Json* value = find_at(root, path);
    return value && value->is_string() ? value->get<std::string>() : "";
}

const Json* array_at(const Json& root, Path path) {
    const Json* value = find_at(root, path);
    return value && value->is_array() ? value : nullptr;
}

size_t count_at(const Json& root, Path path) {
    const Json* array = array_at(root, path);
    return array ? array->size() : 0;
}

struct Fact {
    std::string_view key;
    Json value;
    /// Of its line of text; none for a fact without one.
    std::optional<std::string_view> label = key;
    /// When the line does not simply show the value.
    std::optional<std::string> shown;
};

Summary summarize(ArtifactKind kind, size_t label_width, std::initializer_list<Fact> facts) {
    Summary summary;
    const auto add = [&](const Fact& fact) {
        summary.json[fact.key] = fact.value;
        if (fact.label) {
            summary.text += fmt::format("{:{}}{}\n", fmt::format("{}: ", *fact.label), label_width,
                                        fact.shown ? *fact.shown : json_scalar_to_string(fact.value).value_or(""));
        }
    };
    add({"kind", kind_label(kind)});
    std::ranges::for_each(facts, add);
    return summary;
}

std::string describe_size(size_t bytes) {
    constexpr size_t KB = 1024;
    constexpr size_t MB = KB * KB;
    if (bytes < KB)
        return fmt::format("{} B", bytes);
    const auto size = static_cast<double>(bytes);
    return bytes < MB ? fmt::format("{:.1f} KB", size / KB) : fmt::format("{:.1f} MB", size / MB);
}

Summary summarize_plat(const Json& plat, size_t size) {
    const bool verified = plat_hash_matches(plat).value_or(false);
    const size_t actions = count_at(plat, {"plan"});
    const size_t records = count_at(plat, {"cassette", "records"});
    const bool sealed = plat.contains("alg") && plat.contains("signature");
    const Json* partial = find_member(plat, "partial");
    return summarize(
        ArtifactKind::Plat, 16,
        {
            {"plat_hash", text_at(plat, {"plat_hash"})},
            {"verified", verified, "verified", verified ? "yes" : "no (embedded hash does not match recomputed)"},
            {"size_bytes", size, "size", describe_size(size)},
            {"url", text_at(plat, {"url"})},
            {"title", text_at(plat, {"title"})},
            {"plan_count", actions, "plan", fmt::format("{} actions", actions)},
            {"cassette_records", records, "cassette", fmt::format("{} records", records)},
            {"step_count", count_at(plat, {"steps"}), "steps"},
            {"sealed", sealed, "sealed", sealed ? "yes" : "no"},
            {"partial", partial && *partial == true},
        });
}

Summary summarize_sealed_plat(const Json& envelope) {
    return summarize(ArtifactKind::SealedPlat, 16,
                     {
                         {"alg", text_at(envelope, {"alg"})},
                         {"public_key", text_at(envelope, {"signature", "public_key"})},
                         {"content_url", text_at(envelope, {"content", "url"})},
                         {"content_plat_hash", text_at(envelope, {"content", "plat_hash"}), "inner plat_hash"},
                     });
}

/// A text that has no line when it is empty.
Fact optional_fact(std::string_view key, const std::string& text, std::string_view label) {
    return {key, text, text.empty() ? std::nullopt : std::optional(label)};
}

Summary summarize_receipt(const Json& receipt) {
    const Json* seed = find_member(receipt, "seed");
    return summarize(
        ArtifactKind::Receipt, 20,
        {
            {"mode", text_at(receipt, {"mode"})},
            {"seed", seed && seed->is_number_unsigned() ? seed->get<uint64_t>() : 0},
            {"trace_hash", text_at(receipt, {"trace_hash"})},
            {"public_key", text_at(receipt, {"signature", "public_key"})},
            optional_fact("gen_time", text_at(receipt, {"tsa_anchor", "gen_time"}), "tsa_anchor.gen_time"),
            optional_fact("produced_plat_hash", text_at(receipt, {"produced_plat_hash"}), "produced_plat_hash"),
        });
}

Summary summarize_fingerprint(const Json& fingerprint) {
    return summarize(ArtifactKind::Fingerprint, 13,
                     {
                         {"algorithm", text_at(fingerprint, {"algorithm"})},
                         {"url", text_at(fingerprint, {"url"})},
                         {"site_id", text_at(fingerprint, {"site_id"})},
                         {"trace_id", text_at(fingerprint, {"trace_id"})},
                         {"action_count", count_at(fingerprint, {"actions"}), "actions"},
                     });
}

Summary summarize_template(const TemplateDoc& doc) {
    return summarize(ArtifactKind::Template, 15,
                     {
                         {"schema", TEMPLATE_SCHEMA},
                         {"id", doc.id},
                         {"version", doc.version},
                         {"template_hash", doc.template_hash},
                         {"steps", doc.steps.size()},
                         {"ok", true, std::nullopt},
                         {"hash_matches", doc.carries_hash ? Json(true) : Json(), std::nullopt},
                         {"secret_warnings", doc.secret_warnings(), std::nullopt},
                     });
}

std::string compare_plans(const Json* a, const Json* b) {
    if (!a || !b)
        return a ? "only in a" : b ? "only in b" : "absent";
    if (is_same_json(*a, *b))
        return fmt::format("identical ({} actions)", a->size());
    return fmt::format("different (a: {} / b: {})", a->size(), b->size());
}

} // namespace

Result<Summary> summarize_artifact(const Artifact& artifact) {
    switch (artifact.kind) {
    case ArtifactKind::Plat: return summarize_plat(artifact.value, artifact.text.size());
    case ArtifactKind::SealedPlat: return summarize_sealed_plat(artifact.value);
    case ArtifactKind::Receipt: return summarize_receipt(artifact.value);
    case ArtifactKind::Fingerprint: return summarize_fingerprint(artifact.value);
    case ArtifactKind::Template: return summarize_template(TRY(load_template(artifact.text)));
    }
    std::unreachable();
}

PlatDiff diff_plats(const Json& a, const Json& b) {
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
