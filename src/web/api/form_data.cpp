/*
 * Implements the `FormData` class of scripts over a vector of entries, kept in order and with
 * repeated names allowed. Values come in through `to_form_value`, which settles on text or a file,
 * and go out through `read_value`, which makes a new File object at each read. Both can run page
 * code, so writers convert the value before they touch the form, and readers hold a copy of what
 * they read. Changes to the entries also adjust the form's memory charge: `add` grows it by one
 * entry, and `recount` sets it anew after a replacement or removal.
 */
#include "web/api/form_data.h"

#include "web/api/init_pairs.h"

#include <algorithm>

namespace mavo::web {

namespace {

using Text = js::Coerced<std::string>;
using FormDataValue = std::variant<std::string, FormDataFile>;

// A text entry `ab` with the value `xyz` counts 2 + 3 = 5 bytes. A file under `ab` named `x.png`
// counts 2 + 5 = 7, whatever its content and media type.
size_t size_of(const FormDataEntry& entry) {
    const auto* text = std::get_if<std::string>(&entry.value);
    return entry.name.size() + (text ? text->size() : std::get<FormDataFile>(entry.value).name.size());
}

// Sums from scratch, since replacing and erasing entries keep no tally of the bytes that went.
js::Result<> recount(FormData& form) {
    size_t total = 0;
    for (const FormDataEntry& entry : form.entries)
        total += size_of(entry);
    return form.charge.resize(total);
}

/// A File or a Blob is taken as a file; anything else becomes the text that the page's `String` makes of it.
js::Result<FormDataValue> to_form_value(const js::Value& value, const std::optional<std::string>& filename) {
    // A filename that was passed wins over the file's own name, even when it is empty. The new
    // entry shares the bytes with the object instead of copying them.
    if (const File* file = value.native<File>())
        return FormDataFile{file->bytes, file->type, filename.value_or(file->name)};
    if (const Blob* blob = value.native<Blob>())
        return FormDataFile{blob->bytes, blob->type, filename.value_or("blob")};
    if (value.is_string())
        return TRY(value.as<std::string>());
    js::Runtime& runtime = value.runtime();
    // Looked up at each call, so a `String` that the page has replaced is the one used. The call
    // may run page code, such as an object's `toString`, and its failure ends the conversion.
    const js::Value to_string = TRY(runtime.global().get("String"));
    if (!to_string.is_function())
        return js::detail::refuse(to_string, "function");
    return TRY(to_string.call(value)).as<std::string>();
}

js::Result<js::Value> read_value(js::Runtime& runtime, const FormDataValue& value) {
    if (const auto* text = std::get_if<std::string>(&value))
        return runtime.make(*text);
    const auto& file = std::get<FormDataFile>(value);
    // Entries keep no modification time, so a file gets the time at which it is read, not the one
    // its original had. A stored Blob also comes back as a File, named `blob` unless a filename
    // was passed.
    const double last_modified = TRY(file_last_modified_default(runtime));
    return new_file_object(runtime, File{file.type, file.name, file.bytes, last_modified});
}

js::Result<> add(FormData& form, std::string name, FormDataValue value) {
    FormDataEntry entry{std::move(name), std::move(value)};
    // The charge grows before the entry is stored, so a refusal for lack of memory leaves the
    // entries as they were.
    TRY(form.charge.grow(size_of(entry)));
    form.entries.push_back(std::move(entry));
    return {};
}

/// A copy of the entries to read from while page code may run, counted as the entries are.
js::Result<std::pair<std::vector<FormDataEntry>, js::MemoryCharge>> copy_of(js::Runtime& runtime,
                                                                            const FormData& form) {
    // Charged before the copy is made, so a copy that the page has no memory for never comes into
    // being. Callers must keep the charge for as long as they use the copy.
    js::MemoryCharge charge = TRY(js::MemoryCharge::of(runtime, form.charge.bytes()));
    return std::pair(form.entries, std::move(charge));
}

js::Result<> append(FormData& form, Text name, const js::Value& value, const js::IfPassed<Text>& filename) {
    std::optional<std::string> file_name;
    if (filename)
        file_name = filename->value;
    FormDataValue converted = TRY(to_form_value(value, file_name));
    return add(form, std::move(name.value), std::move(converted));
}

js::Result<> set(FormData& form, Text name, const js::Value& value, const js::IfPassed<Text>& filename) {
    std::optional<std::string> file_name;
    if (filename)
        file_name = filename->value;
    FormDataValue converted = TRY(to_form_value(value, file_name));
    // The first entry of that name takes the new value in its old place and later ones are
    // removed: `a=1, b=2, a=3` after setting `a` to `9` is `a=9, b=2`. With no such entry, the
    // value is added at the end.
    bool replaced = false;
    std::erase_if(form.entries, [&](FormDataEntry& entry) {
        if (entry.name != name.value)
            return false;
        if (replaced)
            return true;
        entry.value = converted;
        replaced = true;
        return false;
    });
    if (!replaced)
        return add(form, std::move(name.value), std::move(converted));
    return recount(form);
}

js::Result<FormData> construct(js::Runtime& runtime, const std::optional<js::Value>& form,
                               const js::IfPassed<js::Value>& /*submitter*/) {
    FormData data{{}, js::MemoryCharge(runtime)};
    if (!form)
        return data;
    TRY(for_each_init_pair(runtime, "FormData", "__mavoFormDataFromForm", *form,
                           [&](const js::Value& pair) -> js::Result<> {
                               std::string name = TRY(pair.get<std::string>(0));
                               // A pair has no filename to pass, so a File keeps its own name and
                               // a Blob is called `blob`.
                               FormDataValue value = TRY(to_form_value(TRY(pair.get(1)), std::nullopt));
                               return add(data, std::move(name), std::move(value));
                           }));
    return data;
}

js::Result<js::Value> get_all(const FormData& form, js::Runtime& runtime, const Text& name) {
    js::Value values = TRY(runtime.new_array());
    // `read_value` may run page code that appends to or deletes from this form, which would break
    // a loop over the live entries. Naming `charge` keeps it alive until the loop is done.
    const auto [copy, charge] = TRY(copy_of(runtime, form));
    for (const FormDataEntry& entry : copy) {
        if (entry.name == name.value)
            TRY(values.push(TRY(read_value(runtime, entry.value))));
    }
    return values;
}

js::Result<js::Value> get(const FormData& form, js::Runtime& runtime, const Text& name) {
    for (const FormDataEntry& entry : form.entries) {
        if (entry.name == name.value) {
            const js::MemoryCharge charge = TRY(js::MemoryCharge::of(runtime, size_of(entry)));
            // Only the matching entry is copied, because the loop is left right after. The copy is
            // needed since `entry` may be gone once page code has run.
            const FormDataValue copy = entry.value;
            return read_value(runtime, copy);
        }
    }
    return runtime.null();
}

/// Each of the next three reads a copy, since reading a file calls the page's `Date.now`.
js::Result<js::Value> list_entries(const FormData& form, js::Runtime& runtime) {
    js::Value list = TRY(runtime.new_array());
    const auto [copy, charge] = TRY(copy_of(runtime, form));
    for (const FormDataEntry& entry : copy) {
        const js::Value pair = TRY(runtime.new_array());
        TRY(pair.push(entry.name));
        TRY(pair.push(TRY(read_value(runtime, entry.value))));
        TRY(list.push(pair));
    }
    return list;
}

js::Result<js::Value> list_values(const FormData& form, js::Runtime& runtime) {
    js::Value list = TRY(runtime.new_array());
    const auto [copy, charge] = TRY(copy_of(runtime, form));
    for (const FormDataEntry& entry : copy)
        TRY(list.push(TRY(read_value(runtime, entry.value))));
    return list;
}

js::Result<> for_each(const FormData& form, js::Runtime& runtime, const js::This& self, const js::Value& callback,
                      const js::IfPassed<js::Value>& /*this_argument*/) {
    if (!callback.is_function())
        return js::detail::refuse(callback, "function");
    const auto [copy, charge] = TRY(copy_of(runtime, form));
    // Visits the entries as they stood at the call: those that the callback appends are not seen,
    // and those that it deletes still are. The first failure ends the loop.
    for (const FormDataEntry& entry : copy)
        TRY(callback.call(TRY(read_value(runtime, entry.value)), entry.name, self));
    return {};
}

} // namespace

void FormData::describe(js::Class<FormData>& c) {
    c.constructor(construct);
    c.method("append", append);
    c.method("delete", [](FormData& self, Text name) {
        std::erase_if(self.entries, [&](const FormDataEntry& entry) { return entry.name == name.value; });
        return recount(self);
    });
    c.method("get", get);
    c.method("getAll", get_all);
    c.method("has", [](const FormData& self, Text name) {
        return std::ranges::any_of(self.entries, [&](const FormDataEntry& entry) { return entry.name == name.value; });
    });
    c.method("set", set);
    c.method("entries", list_entries);
    c.method("keys", [](const FormData& self, js::Runtime& runtime) -> js::Result<js::Value> {
        // The form's whole charge is an upper bound for the names alone. No File is made here, so
        // the loop runs no page code and can read the live entries.
        const js::MemoryCharge charge = TRY(js::MemoryCharge::of(runtime, self.charge.bytes()));
        std::vector<std::string> names;
        names.reserve(self.entries.size());
        for (const FormDataEntry& entry : self.entries)
            names.push_back(entry.name);
        return runtime.make(names);
    });
    c.method("values", list_values);
    c.method("forEach", for_each);
}

} // namespace mavo::web
