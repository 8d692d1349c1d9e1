/*
 * Keeps the signing identity in a file, either as a bare seed or as a container encrypted under a
 * passphrase. Reading tells the two forms apart by length, then takes the cost, salt and nonce
 * from the container's header to derive the key and decrypt the seed. Writing fills a temporary
 * file and links it to its final name, which fails if that name exists. Loading or creating builds
 * on both: a process that loses the race to create the key reads the one that won.
 */
#include "artifact/key_store.h"

#include "base/ascii.h"
#include "base/base64.h"
#include "base/environment.h"
#include "base/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace mavo::artifact {

namespace {

// The container is its header (magic, kind, Argon2id memory and passes, salt, nonce) and then the encrypted seed.
// The header is the cipher's associated data, so no byte of the file can change unnoticed.
constexpr std::string_view MAGIC = "MVQ2";
constexpr char ENCRYPTED_KIND = 0x01;
// Each offset is the one before plus the size of that field: kind at 4, memory at 5, passes at 9,
// salt at 13. Moving or resizing a field makes existing containers unreadable.
constexpr size_t KIND_OFFSET = MAGIC.size();
constexpr size_t MEMORY_OFFSET = KIND_OFFSET + 1;
constexpr size_t PASSES_OFFSET = MEMORY_OFFSET + 4;
constexpr size_t SALT_OFFSET = PASSES_OFFSET + 4;
constexpr size_t NONCE_OFFSET = SALT_OFFSET + ARGON2_SALT_SIZE;
constexpr size_t HEADER_SIZE = NONCE_OFFSET + AES_GCM_NONCE_SIZE;
constexpr size_t CONTAINER_SIZE = HEADER_SIZE + ED25519_SEED_SIZE + AES_GCM_TAG_SIZE;

// The cost for new containers, 19 MiB and two passes. Reading goes by the cost in the header, so
// this can change without locking out older files, as long as it stays within HIGHEST_COST.
constexpr Argon2Cost WRITTEN_COST{.memory_kib = 19456, .passes = 2};
/// The cost has to be paid before the header can be checked, so a damaged one must not be able to ask for anything.
constexpr Argon2Cost HIGHEST_COST{.memory_kib = 1024 * 1024, .passes = 16};

// Lowest byte first, whatever the machine's own order: 19456 is 0x4C00 and becomes 00 4C 00 00.
std::string encode_u32(uint32_t number) {
    std::string bytes;
    for (int shift = 0; shift < 32; shift += 8)
        bytes += static_cast<char>(number >> shift);
    return bytes;
}

// Reverses encode_u32. It reads the first four bytes and ignores what follows, so the caller may
// pass the rest of the container, which must hold at least four.
uint32_t decode_u32(std::string_view bytes) {
    uint32_t number = 0;
    for (int index = 3; index >= 0; --index)
        number = number << 8 | static_cast<uint8_t>(bytes[index]);
    return number;
}

Result<std::string> encrypt_seed(std::string_view seed, std::string_view passphrase) {
    // Salt and nonce are drawn anew for each file, so the same seed and passphrase give a
    // different container every time.
    const std::string salt = random_bytes(ARGON2_SALT_SIZE);
    const std::string nonce = random_bytes(AES_GCM_NONCE_SIZE);
    const std::string header = std::string(MAGIC) + ENCRYPTED_KIND + encode_u32(WRITTEN_COST.memory_kib) +
                               encode_u32(WRITTEN_COST.passes) + salt + nonce;
    const Secret key = TRY(derive_argon2id_key(passphrase, salt, WRITTEN_COST));
    // The header goes in twice: in the clear at the front, where reading needs it before there is
    // a key, and as associated data for the cipher.
    return header + TRY(aes_gcm_encrypt(key, nonce, header, seed));
}

/// The message of a failure goes on from the file's name.
Result<Secret> decrypt_seed(std::string_view container, std::optional<std::string_view> passphrase) {
    // The caller has already checked that the container is CONTAINER_SIZE long, which keeps the
    // fixed offsets below in range.
    if (!container.starts_with(MAGIC))
        return fail("is damaged: it does not start with {}", MAGIC);
    if (container[KIND_OFFSET] != ENCRYPTED_KIND)
        return fail("has the unknown kind {:#04x}", static_cast<uint8_t>(container[KIND_OFFSET]));
    const Argon2Cost cost{decode_u32(container.substr(MEMORY_OFFSET)), decode_u32(container.substr(PASSES_OFFSET))};
    if (cost.memory_kib > HIGHEST_COST.memory_kib || cost.passes > HIGHEST_COST.passes)
        return fail("asks for too costly a key derivation ({} KiB, {} passes)", cost.memory_kib, cost.passes);
    // Asked for after the checks of the header, so a file that fails those is reported as such
    // even when no passphrase is set.
    if (!passphrase)
        return fail("is encrypted and a passphrase is required: set MAVO_KEY_PASSPHRASE");

    const std::string_view salt = container.substr(SALT_OFFSET, ARGON2_SALT_SIZE);
    const Secret key = TRY(with_prefix("cannot be decrypted: ", derive_argon2id_key(*passphrase, salt, cost)));
    auto seed = aes_gcm_decrypt(key, container.substr(NONCE_OFFSET, AES_GCM_NONCE_SIZE),
                                container.substr(0, HEADER_SIZE), container.substr(HEADER_SIZE));
    // The cipher's tag fails in the same way for a wrong key and for changed bytes, so the message
    // has to name both causes.
    if (!seed)
        return fail("cannot be decrypted: the passphrase is wrong or the file is damaged");
    return std::move(*seed);
}

IoResult<Secret> read_key_file(const std::string& path) {
    const auto file = TRY(FileDescriptor::open(path, O_RDONLY));
    // One byte more than the longest valid file, so that a longer one shows up as too long instead
    // of passing as a cut-off container.
    return Secret::read(file.get(), CONTAINER_SIZE + 1);
}

std::unexpected<Error> wrong_length(const std::string& path, std::string_view start) {
    // The magic tells which form was meant: a file that begins with it is measured against the
    // container, any other against the bare seed.
    const size_t expected = start.starts_with(MAGIC) ? CONTAINER_SIZE : ED25519_SEED_SIZE;
    std::error_code no_size;
    const uintmax_t size = std::filesystem::file_size(path, no_size);
    if (!no_size)
        return fail("identity key file `{}` has wrong length: expected {}, got {}", escape_control_characters(path),
                    expected, size);
    // A device or a pipe has no size to tell, and the read stops one byte past the longest key file.
    if (start.size() > CONTAINER_SIZE)
        return fail("identity key file `{}` has wrong length: expected {}, got more than {}",
                    escape_control_characters(path), expected, CONTAINER_SIZE);
    return fail("identity key file `{}` has wrong length: expected {}, got {}", escape_control_characters(path),
                expected, start.size());
}

IoResult<> write_and_link(const std::string& temporary, const std::string& path, std::string_view bytes) {
    // O_EXCL refuses a name that exists, and the mode keeps group and others out from the moment
    // the file is created.
    const auto file = TRY(FileDescriptor::open(temporary, O_WRONLY | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR));
    TRY(write_all(file.get(), bytes));
    // Unlike a rename, a link fails when the name is taken.
    if (fsync(file.get()) != 0 || link(temporary.c_str(), path.c_str()) != 0)
        return last_io_error();
    return {};
}

Result<> write_key_file(const std::string& path, std::string_view bytes) {
    TRY(with_prefix("cannot create the folder of the identity key file: ", create_parent_directories(path)));
    // The temporary file lies beside its target because a hard link cannot cross file systems. The
    // random part keeps concurrent writers apart.
    const std::string temporary = fmt::format("{}.{}.tmp", path, encode_hex(random_bytes(8)));
    auto written = write_and_link(temporary, path, bytes);
    // Runs after success and failure alike. After success the data lives on under `path`, the
    // second name of the same file.
    unlink(temporary.c_str());
    return with_prefix(fmt::format("cannot write identity key file `{}`: ", escape_control_characters(path)),
                       std::move(written));
}

// Only ENOENT counts as missing. After another failure, such as a folder that may not be searched,
// the key is treated as present, so loading reports the trouble and no new key is made.
bool is_missing(const std::string& path) {
    return access(path.c_str(), F_OK) != 0 && errno == ENOENT;
}

} // namespace

std::optional<std::string_view> env_key_passphrase() {
    const char* value = std::getenv("MAVO_KEY_PASSPHRASE");
    if (!value || *value == '\0' || !is_valid_utf8(value))
        return std::nullopt;
    // Valid only until the variable is next changed in this process.
    return value;
}

bool env_key_plaintext_flag() {
    const std::string value = environment_variable("MAVO_KEY_PLAINTEXT").value_or("");
    // Case and surrounding blanks do not matter: " Yes " allows it, while "0", an empty value and
    // an unset variable do not.
    return is_one_of(ascii_lowercase(trim(value)), {"1", "on", "yes", "true"});
}

Result<SigningIdentity> decode_identity_key_file(const std::string& path, std::optional<std::string_view> passphrase) {
    const std::string name = fmt::format("identity key file `{}`", escape_control_characters(path));
    const Secret bytes = TRY(with_prefix(fmt::format("cannot read {}: ", name), read_key_file(path)));
    // The length alone marks a bare seed, and a passphrase given for one is ignored.
    if (bytes.size() == ED25519_SEED_SIZE)
        return SigningIdentity(bytes.view());
    if (bytes.size() != CONTAINER_SIZE)
        return wrong_length(path, bytes.view());
    const Secret seed = TRY(with_prefix(name + " ", decrypt_seed(bytes.view(), passphrase)));
    return SigningIdentity(seed.view());
}

Result<> write_identity_key_no_clobber(const std::string& path, const SigningIdentity& identity,
                                       std::optional<std::string_view> passphrase) {
    if (!passphrase)
        return write_key_file(path, identity.seed());
    return write_key_file(path, TRY(encrypt_seed(identity.seed(), *passphrase)));
}

Result<LoadedIdentity> load_or_create_identity(const std::string& path, std::optional<std::string_view> passphrase,
                                               bool allow_plaintext) {
    if (is_missing(path)) {
        if (!passphrase && !allow_plaintext)
            return fail("there is no identity key yet, and no passphrase to encrypt a new one with");
        SigningIdentity identity = SigningIdentity::generate();
        const auto written = write_identity_key_no_clobber(path, identity, passphrase);
        if (written) {
            std::string notice = fmt::format("mavo: created a new {} signing identity at {} (fingerprint {})",
                                             passphrase ? "encrypted" : "plaintext", path, identity.fingerprint());
            return LoadedIdentity{std::move(identity), std::move(notice)};
        }
        // If the key exists by now, another process created it first, so the identity generated
        // here is dropped and the other is read below. If it is still missing, the write failed
        // for a reason of its own, which is returned.
        if (is_missing(path))
            return std::unexpected(written.error());
    }
    // An existing key is read whatever `allow_plaintext` says, since that concerns new keys. The
    // winner's key must also open with this caller's passphrase if it is encrypted.
    SigningIdentity identity = TRY(decode_identity_key_file(path, passphrase));
    return LoadedIdentity{std::move(identity)};
}

} // namespace mavo::artifact
