#include "base/memory.h"

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace mavo {

void allow_huge_pages(bool allowed) {
#if defined(__linux__) && defined(PR_SET_THP_DISABLE)
    // The kernel asks at each fault, so this holds for every page touched after it, whoever mapped it.
    prctl(PR_SET_THP_DISABLE, allowed ? 0 : 1, 0, 0, 0);
#else
    (void)allowed;
#endif
}

} // namespace mavo
