// libcurl's start-up loads OpenSSL's ciphers and seeds its random generator. That takes longer than a whole fetch over
// plain http, so Curl.cmake sends the three calls here. OpenSSL sets itself up when the first TLS context is made.

#include <openssl/crypto.h>
#include <sys/random.h>

int mavo_curl_init_ssl(uint64_t options, const OPENSSL_INIT_SETTINGS* settings) {
    (void)options;
    // No clean-up at exit, when other threads may still be in a handshake.
    return OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ATEXIT, settings);
}

int mavo_curl_random_status(void) {
    return 1;
}

int mavo_curl_random_bytes(unsigned char* bytes, int size) {
    return getrandom(bytes, (size_t)size, 0) == size;
}
