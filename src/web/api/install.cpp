/*
 * Installs the native Web API classes on the realm's global object, then runs the support scripts
 * that go with them.
 */
#include "web/api/install.h"

#include "web/api/blob.h"
#include "web/api/form_data.h"
#include "web/api/headers.h"
#include "web/api/url.h"

namespace mavo::web {

js::Result<> install_url_classes(Realm& realm) {
    js::Runtime& runtime = realm.runtime;
    TRY(js::install_class<UrlObject>(runtime));
    TRY(js::install_class<UrlSearchParams>(runtime));
    // `canParse` is set on the `URL` constructor found on the global object, so the class must be
    // installed first.
    TRY(TRY(runtime.global().get("URL")).set("canParse", url_can_parse));
    TRY(realm.run_support_script("api/url.js"));
    return {};
}

js::Result<> install_blob_file_headers_formdata(Realm& realm) {
    js::Runtime& runtime = realm.runtime;
    TRY(js::install_class<Blob>(runtime));
    TRY(js::install_class<File>(runtime));
    TRY(js::install_class<Headers>(runtime));
    TRY(js::install_class<FormData>(runtime));
    // `new FormData(form)` takes the entries from the collector that a submission uses, read at its first use.
    const js::Value natives = TRY(realm.runtime.new_record(
        "formCollector", [](Realm& state) { return state.run_support_script("api/form_snapshot.js"); }));
    // Runs after the four classes are installed, and gets `natives` as its way to the form
    // collector.
    TRY(realm.run_support_script("api/web_apis.js", natives));
    return {};
}

} // namespace mavo::web
