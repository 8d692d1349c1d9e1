# libcurl with its own build, cut down to HTTP/1.1 and HTTP/2 over OpenSSL. Cookies, redirects and the choice of trust
# roots are ours.

block()
    set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)
    set(CMAKE_POLICY_DEFAULT_CMP0126 NEW)
    set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
    set(CMAKE_UNITY_BUILD ON)
    set(CMAKE_UNITY_BUILD_BATCH_SIZE 30)
    set(CURL_CA_BUNDLE none CACHE STRING "")
    set(CURL_CA_PATH none CACHE STRING "")
    foreach(feature CURL_BROTLI CURL_ZLIB)
        set(${feature} ON CACHE STRING "")
    endforeach()
    set(CURL_ZSTD OFF CACHE STRING "")

    foreach(feature
            DICT FILE FTP GOPHER IMAP IPFS LDAP LDAPS MQTT POP3 RTSP SMTP TELNET TFTP WEBSOCKETS
            ALTSVC AWS COOKIES DOH HEADERS_API HSTS KERBEROS_AUTH MIME NEGOTIATE_AUTH NETRC PROGRESS_METER
            INSTALL OPENSSL_AUTO_LOAD_CONFIG)
        set(CURL_DISABLE_${feature} ON)
    endforeach()
    foreach(option BUILD_STATIC_LIBS CURL_USE_OPENSSL USE_NGHTTP2 OPENSSL_USE_STATIC_LIBS)
        set(${option} ON)
    endforeach()
    foreach(option
            BUILD_SHARED_LIBS BUILD_CURL_EXE BUILD_EXAMPLES BUILD_TESTING BUILD_LIBCURL_DOCS BUILD_MISC_DOCS
            ENABLE_CURL_MANUAL ENABLE_UNIX_SOCKETS PICKY_COMPILER CURL_ENABLE_EXPORT_TARGET CURL_USE_PKGCONFIG
            CURL_USE_CMAKECONFIG CURL_USE_LIBPSL CURL_USE_LIBSSH2 USE_LIBIDN2)
        set(${option} OFF)
    endforeach()

    add_subdirectory(${curl_SOURCE_DIR} ${PROJECT_BINARY_DIR}/_deps/curl-build EXCLUDE_FROM_ALL SYSTEM)
endblock()

# A run over plain http must not pay for setting up TLS.
add_library(curl_lazy_tls STATIC EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/curl_lazy_tls.c)
target_link_libraries(curl_lazy_tls PRIVATE deps::openssl)
target_link_libraries(libcurl_static PRIVATE curl_lazy_tls)
target_compile_definitions(libcurl_static PRIVATE
    OPENSSL_init_ssl=mavo_curl_init_ssl RAND_status=mavo_curl_random_status RAND_bytes=mavo_curl_random_bytes)

add_library(deps::curl ALIAS libcurl_static)
