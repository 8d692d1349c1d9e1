#pragma once

#include "base/file.h"

// Bare loopback sockets, for the servers that tests write by hand.
namespace mavo::test {

/// Listens on a free loopback port; throws when it cannot.
FileDescriptor listen_on_any_port();
/// The port that `listener` listens on.
int port_of(const FileDescriptor& listener);

} // namespace mavo::test
