#pragma once

#include "base/file.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace mavo {

/// Bytes that are never copied or moved in memory, and are overwritten with zeros when their owner goes.
class Secret {
public:
    /// That many zero bytes.
    explicit Secret(size_t size);

    /// Reads to the end of the input, to `limit` bytes, or through the first `terminator`, which is left out.
    static IoResult<Secret> read(int fd, size_t limit, std::optional<char> terminator = {});

    uint8_t* data() { return bytes_.get(); }
    const uint8_t* data() const { return bytes_.get(); }
    size_t size() const { return size_; }
    std::string_view view() const { return {reinterpret_cast<const char*>(data()), size_}; }

private:
    struct Wipe {
        size_t capacity;
        void operator()(uint8_t* bytes) const;
    };

    std::unique_ptr<uint8_t[], Wipe> bytes_;
    size_t size_;
};

} // namespace mavo
