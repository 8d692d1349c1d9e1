/*
 * Fills a buffer of fixed size from a descriptor and wipes it on release; the deleter keeps the
 * full capacity, since size_ drops to what was read.
 */
#include "base/secret.h"

#include <sodium.h>

#include <unistd.h>

namespace mavo {

void Secret::Wipe::operator()(uint8_t* bytes) const {
    sodium_memzero(bytes, capacity);
    delete[] bytes;
}

Secret::Secret(size_t size) : bytes_(new uint8_t[size](), Wipe{size}), size_(size) {}

IoResult<Secret> Secret::read(int fd, size_t limit, std::optional<char> terminator) {
    Secret secret(limit);
    for (secret.size_ = 0; secret.size_ < limit;) {
        uint8_t* next = secret.data() + secret.size_;
        // With a terminator it reads single bytes, so that what follows stays unread in the
        // descriptor.
        const ssize_t count = ::read(fd, next, terminator ? 1 : limit - secret.size_);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return last_io_error();
        if (count == 0 || static_cast<char>(*next) == terminator)
            break;
        secret.size_ += count;
    }
    return secret;
}

} // namespace mavo
