/*
 * Ties script properties of elements to the markup attributes that hold their values. A constant
 * table gives the attribute and the kind of conversion for each property, and `reflect_attribute`
 * turns one row into a getter and a setter on the class. The accessors keep no copy of the value,
 * so a change to the attribute shows in the property at once.
 */
#include "web/dom/element_members.h"

#include <algorithm>

namespace mavo::web::dom {

namespace {

enum class Reflection {
    /// Set by ToString.
    Text,
    /// Set only from a string.
    StrictText,
    /// Present or absent; set by ToBoolean.
    Flag,
};

struct Reflected {
    std::string_view member;
    html::Name attribute;
    Reflection kind;
    /// What a text member reads while the attribute is absent.
    std::string_view absent = {};
};

// Only `type` has a text of its own for an absent attribute, so an element without one reads as
// "text".
constexpr Reflected REFLECTED[] = {
    {"id", html::Name::Id, Reflection::StrictText},        {"className", html::Name::Class, Reflection::Text},
    {"name", html::Name::Name, Reflection::Text},          {"placeholder", html::Name::Placeholder, Reflection::Text},
    {"type", html::Name::Type, Reflection::Text, "text"},  {"disabled", html::Name::Disabled, Reflection::Flag},
    {"required", html::Name::Required, Reflection::Flag},  {"readOnly", html::Name::Readonly, Reflection::Flag},
    {"defaultValue", html::Name::Value, Reflection::Text}, {"defaultChecked", html::Name::Checked, Reflection::Flag},
};

// The fallback covers absence only: a `type` attribute that is present but empty does not read as
// "text".
std::string read_text(const Element& self, const Reflected& row) {
    return std::string(self.document().attribute(self.node, row.attribute).value_or(row.absent));
}

// The value is converted before the tree is touched, since its conversion may change the tree.
void write_text(const Element& self, const Reflected& row, std::string_view value) {
    self.document().set_attribute(self.node, row.attribute, value);
}

} // namespace

void reflect_attribute(js::Class<Element>& c, std::string_view member) {
    // `member` must name a row of the table, as the search result is dereferenced directly. The
    // lambdas keep a reference to the row, which stays valid because the table has static storage.
    const Reflected& row = *std::ranges::find(REFLECTED, member, &Reflected::member);
    const auto text = [&row](const Element& self) { return read_text(self, row); };
    switch (row.kind) {
    case Reflection::Text:
        // The argument is converted before the body runs, so assigning the number 5 stores "5".
        c.accessor(member, text, [&row](const Element& self, const js::Coerced<std::string>& value) {
            write_text(self, row, value.value);
        });
        break;
    case Reflection::StrictText:
        c.accessor(member, text,
                   [&row](const Element& self, const std::string& value) { write_text(self, row, value); });
        break;
    case Reflection::Flag:
        c.accessor(
            member, [&row](const Element& self) { return self.document().has_attribute(self.node, row.attribute); },
            [&row](const Element& self, js::Coerced<bool> present) {
                // A flag is read by presence alone, so the markup `disabled="false"` reads as
                // true. Turning it off therefore has to remove the attribute; writing some other
                // value would leave it on.
                if (present.value)
                    write_text(self, row, "");
                else
                    self.document().remove_attribute(self.node, row.attribute);
            });
        break;
    }
}

} // namespace mavo::web::dom
