/*
 * Checks `mavo` and its signing library against values made elsewhere: a published Ed25519 vector,
 * and keys, signatures and hashes that OpenSSL and b3sum produce during the run. The first test
 * calls the library and then the executable with the same seed. The others are bash scripts that
 * build a file by hand, sign or hash it with the outside tools and compare what `mavo` prints. A
 * script reports through its exit status, so the C++ side checks just that.
 */
#include "artifact/signature.h"
#include "base/base64.h"
#include "support/json.h"
#include "support/process.h"

#include <gtest/gtest.h>

// Keys, signatures and digests checked against published vectors, OpenSSL and b3sum: never against our own code.
namespace mavo::test {
namespace {

/// Runs a bash script in a fresh folder, with a key of OpenSSL's making at k.pem, its seed at seed.key, its public
/// key in base64 in $pub and its fingerprint in $fp. `sign FILE` prints OpenSSL's signature of the file in base64, and
/// `expect GOT WANTED` fails the script unless the two are the same.
Outcome run_with_openssl_key(std::string_view script) {
    // The last 32 bytes of both DER forms are the raw key, which is why `tail` can cut out seed
    // and public key. The fingerprint is `mavo:` and the first 32 hex digits, 16 bytes, of the
    // BLAKE3 hash of the raw public key, not of its base64.
    const std::string prelude = R"sh(set -euo pipefail
openssl genpkey -algorithm ed25519 -out k.pem
openssl pkey -in k.pem -outform DER | tail -c 32 > seed.key
pub=$(openssl pkey -in k.pem -pubout -outform DER | tail -c 32 | base64 -w0)
fp=mavo:$(openssl pkey -in k.pem -pubout -outform DER | tail -c 32 | b3sum --no-names | cut -c1-32)
sign() { openssl pkeyutl -sign -inkey k.pem -rawin -in "$1" | base64 -w0; }
expect() { if [[ $1 != "$2" ]]; then printf 'expected <%s>\n     got <%s>\n' "$2" "$1" >&2; exit 1; fi; }
)sh";
    return run_shell(prelude + std::string(script));
}

// Two digits make one byte, so `9d61` gives 0x9d and 0x61; the digits must come in pairs.
std::string from_hex(std::string_view text) {
    std::string bytes;
    for (size_t at = 0; at < text.size(); at += 2)
        bytes += static_cast<char>(std::stoi(std::string(text.substr(at, 2)), nullptr, 16));
    return bytes;
}

TEST(Vectors, TheFirstKeyOfRfc8032SignsAsPublished) {
    const artifact::SigningIdentity identity(
        from_hex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60"));
    EXPECT_EQ(identity.public_key(),
              encode_base64(from_hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a")));
    // Ed25519 signatures are deterministic, so the result can be compared byte for byte.
    const artifact::Signature signature = identity.sign("");
    EXPECT_EQ(signature.signature,
              encode_base64(from_hex("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bac"
                                     "c61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b")));
    EXPECT_TRUE(artifact::verify_ed25519_signature(signature, ""));
    EXPECT_FALSE(artifact::verify_ed25519_signature(signature, "x"));

    // The same seed as a key file, through the executable.
    const Outcome shown = run_shell(R"sh(set -e
printf "$(sed 's/../\\x&/g' <<<9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60)" > seed.key
$mavo identity show --path seed.key)sh");
    EXPECT_EQ(shown.status, 0) << shown;
    // The base64 of the same 32 bytes as above, `d7 5a 98` becoming `11qY`. The key file holds the
    // seed as raw bytes, not as hex.
    EXPECT_EQ(shown.json()["public_key"], "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=");
}

TEST(Vectors, AKeyOfOpenSslsMakingShowsAndSealsAsOpenSslSays) {
    const Outcome outcome = run_with_openssl_key(R"sh(
expect "$($mavo identity show --path seed.key)" "{
  \"algorithm\": \"Ed25519\",
  \"fingerprint\": \"$fp\",
  \"path\": \"seed.key\",
  \"public_key\": \"$pub\"
}"
body='{"a":[1,"é",1.5e+300],"b":{"c":null,"d":"\u0001"}}'
hash=$(printf '%s' "$body" | b3sum --no-names | cut -c1-64)
printf '{"b":{"d":"\\u0001","c":null},"plat_hash":"%s","a":[1.0,"\\u00e9",15e299]}' "$hash" > plat.json
expect "$($mavo verify plat.json 2>/dev/null)" "OK plat $hash"
$mavo seal plat.json --key seed.key > sealed.json
printf 'mavo-plat/v1\0%s' "$body" > message
signature=$(sign message)
grep -qF "\"signature\":{\"algorithm\":\"Ed25519\",\"public_key\":\"$pub\",\"signature\":\"$signature\"}" sealed.json
expect "$($mavo verify sealed.json --expect-signer "$fp")" "OK sealed-plat $hash signer $fp (trusted)"
)sh");
    EXPECT_EQ(outcome.status, 0) << outcome;
}

TEST(Vectors, PlatsAndReceiptsThatOpenSslSignedVerify) {
    // The inline signature covers the plat with its `plat_hash` but without `sig`. A receipt is
    // signed with `signature` and `tsa_anchor` as null, although the file leaves `tsa_anchor` out.
    // Bash drops `-e` inside `$(...)`, so `echo $?` still runs after the failing verify.
    const Outcome outcome = run_with_openssl_key(R"sh(
hash=$(printf '{"lineage":"L","x":"y"}' | b3sum --no-names | cut -c1-64)
printf 'mavo-plat-sig:v1\0{"lineage":"L","plat_hash":"%s","x":"y"}' "$hash" > message
printf '{"x":"y","lineage":"L","plat_hash":"%s","sig":{"alg":"mavo-plat-sig/v1+ed25519","public_key":"%s","signature":"%s"}}' \
    "$hash" "$pub" "$(sign message)" > plat.json
expect "$($mavo verify plat.json --expect-signer "$fp")" "OK plat $hash signer $fp (trusted)"

printf '%s' '{"canon":"jcs/v1","cost":{"bytes":0,"cpu_ms":0,"planner_tokens":0,"wall_ms":0},"mode":"deterministic","results":[],"seed":7,"signature":null,"trace":[{"op":"pwd"}],"trace_hash":"t","tsa_anchor":null}' > message
receipt='{"trace":[{"op":"pwd"}],"results":[],"trace_hash":"t","seed":SEED,"mode":"deterministic","cost":{"bytes":0,"cpu_ms":0,"wall_ms":0,"planner_tokens":0},"signature":{"algorithm":"Ed25519","public_key":"'$pub'","signature":"'$(sign message)'"},"canon":"jcs/v1"}'
printf '["%s"]' "$pub" > trusted.json
printf '%s' "${receipt/SEED/7}" > receipt.json
expect "$($mavo verify receipt.json --trusted-keys trusted.json)" "OK receipt $pub"
printf '%s' "${receipt/SEED/8}" > receipt.json
expect "$($mavo verify receipt.json --trusted-keys trusted.json 2>&1; echo $?)" "FAIL receipt
INVALID: signature verification failed
1"
)sh");
    EXPECT_EQ(outcome.status, 0) << outcome;
}

TEST(Vectors, AFingerprintChainedByB3sumHolds) {
    // Every hash starts with its own tag and a zero byte, and the trace chains raw digests:
    // `start` hashes the site digest, `trace` hashes `start` followed by the action digest. The
    // last URL differs from `$site` in letter case, port, query order, the spelling of `~` and the
    // fragment, and is refused for it.
    const Outcome outcome = run_with_openssl_key(R"sh(
tagged() { { printf 'mavo-trace-fp/v1/%s\0' "$1"; cat; } | b3sum --raw; }
hex() { od -An -tx1 "$1" | tr -d ' \n'; }
site='https://a.example/p?a=1&b=2&b=%7E+x'
action='{"url":"https://a.example/p","verb":"open"}'
printf '%s' "$site" | tagged site > site
printf '%s' "$action" | tagged action > action
tagged trace-init < site > start
cat start action | tagged trace-step > trace
canonical='{"actions":['$action'],"url":"'$site'"}'
document() {
    printf '{"algorithm":"mavo-trace-fp/v1","url":"%s","actions":[{"verb":"open","url":"https://a.example/p"}],"site_id":"%s","action_ids":["%s"],"trace_id":"%s","canonical":"%s"}' \
        "$1" "$(hex site)" "$(hex action)" "$(hex trace)" "${canonical//\"/\\\"}"
}
document "$site" > fp.json
expect "$($mavo verify fp.json)" "OK action-hash mavo-trace-fp/v1 $(hex trace)"
# A fingerprint is never signed, so whoever asks for a signer is refused.
expect "$($mavo verify --expect-signer mavo:00 fp.json 2>&1; echo $?)" "FAIL action-hash
INVALID: a signer is required but this action-hash is unsigned
1"
# The stored URL must be the normalised one.
document 'HTTPS://A.example:443/p?b=2&b=~+x&a=1#top' > fp.json
expect "$($mavo verify fp.json 2>&1; echo $?)" "FAIL action-hash
INVALID: recompute disagrees — file was modified after creation
1"
)sh");
    EXPECT_EQ(outcome.status, 0) << outcome;
}

} // namespace
} // namespace mavo::test
