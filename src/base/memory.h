#pragma once

namespace mavo {

/// Whether the process's memory may be backed by huge pages from now on. A short process touches a few pages of many
/// places, and each huge page would cost it the clearing of 2 MiB; work on a large document touches hundreds of
/// megabytes, and huge pages spare it all but one fault in 512. Where the system has no such switch, nothing changes.
void allow_huge_pages(bool allowed);

} // namespace mavo
