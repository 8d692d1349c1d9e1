#pragma once

#include "artifact/signature.h"

#include <optional>
#include <string>
#include <string_view>

// The identity key file: a bare 32-byte seed, or a container that holds the seed encrypted under a passphrase.
namespace mavo::artifact {

inline constexpr const char* DEFAULT_KEY_PATH = "mavo-local-data/identity.key";

/// MAVO_KEY_PASSPHRASE, when it is text and not empty. The view is into the environment, so that no copy is left.
std::optional<std::string_view> env_key_passphrase();

/// Whether MAVO_KEY_PLAINTEXT allows a new key to be stored as a bare seed.
bool env_key_plaintext_flag();

/// Never creates a key and never prompts.
Result<SigningIdentity> decode_identity_key_file(const std::string& path,
                                                 std::optional<std::string_view> passphrase = env_key_passphrase());

/// Writes a key file that only its owner can read, encrypted when there is a passphrase, and the folders it lies in.
/// The file appears whole or not at all, and never replaces another.
Result<> write_identity_key_no_clobber(const std::string& path, const SigningIdentity& identity,
                                       std::optional<std::string_view> passphrase);

struct LoadedIdentity {
    SigningIdentity identity;
    /// What to tell the user when the key is new.
    std::optional<std::string> creation_notice;
};

/// Creates a missing key: encrypted when there is a passphrase, else bare if `allow_plaintext`, else not at all. Of
/// several processes that create one key at once, all end up with the winner's.
Result<LoadedIdentity> load_or_create_identity(const std::string& path, std::optional<std::string_view> passphrase,
                                               bool allow_plaintext);

} // namespace mavo::artifact
