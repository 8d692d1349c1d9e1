#pragma once

#include "artifact/action.h"

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mavo {
class Url;
}

// A template is a plan with parameters, whose elements are described instead of named by refs.
namespace mavo::artifact {

inline constexpr std::string_view TEMPLATE_SCHEMA = "mavo.template/v0";

enum class InputType : uint8_t { String, Number, Boolean, Url };

struct TemplateInput {
    InputType type = InputType::String;
    /// As it would be given in a parameter.
    std::optional<std::string> default_value;
    bool secret = false;
};

/// Describes the one entry of a page's action list that has all that is given here. Something always is.
struct LocatorSpec {
    std::optional<std::string> role;
    std::optional<std::string> name;
    std::optional<std::string> tag;
    std::optional<std::string> section;
    std::map<std::string, std::string> attrs;
};

struct TemplateStep {
    Verb verb = Verb::Open;
    /// For every verb but `Open`.
    LocatorSpec target;
    /// The URL to open or the value to fill in.
    std::string text;
    /// The input that `text` comes from, unless it is a literal.
    std::optional<std::string> input;
};

struct TemplateDoc {
    std::string id;
    std::string version;
    std::vector<std::string> domains;
    std::map<std::string, TemplateInput> inputs;
    /// The first is an `Open`.
    std::vector<TemplateStep> steps;
    /// The BLAKE3 of the canonical document without its "template_hash".
    std::string template_hash;
    /// Whether the document carries that hash itself. One that carries another does not load.
    bool carries_hash = false;

    /// Whether the URL's host is exactly one of `domains`.
    bool allows(const Url& url) const;

    /// The secret inputs that get filled in, and so stand in the clear in a plat: each once, in step order.
    std::vector<std::string> secret_warnings() const;
};

/// Parses, validates and hashes.
Result<TemplateDoc> load_template(std::string_view text);

/// The steps with every `text` in place, given NAME=VALUE words of which the last for a name wins. The URL of each
/// `Open` parses. No message shows a value.
Result<std::vector<TemplateStep>> bind_template_params(const TemplateDoc& doc, std::span<const std::string> params);

/// A string, number or boolean as a parameter's text.
std::optional<std::string> json_scalar_to_string(const Json& value);

} // namespace mavo::artifact
