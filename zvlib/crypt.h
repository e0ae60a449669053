// Cryptographic helpers: XTEA in counter mode for archive entries, RSA public-key decryption of a
// manifest signature, the message digests live update and scripts use, and Base64. Every function
// works on its arguments and stack contexts only, so any thread may call any of them. Keys are passed
// in by callers and never kept here.
#ifndef ZVLIB_CRYPT_H
#define ZVLIB_CRYPT_H

#include <stdint.h>

namespace zvCrypt
{
    enum Algorithm
    {
        ALGORITHM_XTEA = 0,
    };

    enum Result
    {
        RESULT_OK = 0,
        RESULT_ERROR = 1,
    };

    // XTEA in counter mode over data, in place; the counter starts at 0 on every call and there is no
    // nonce, so the same key and data always give the same output. The key (at most 16 bytes, a longer
    // one is an assertion failure) is padded with zero bytes to 128 bits. The algorithm value is not
    // examined: XTEA is the only one. Encrypt and Decrypt are the same transformation.
    Result Encrypt(Algorithm algo, uint8_t* data, uint32_t datalen, const uint8_t* key, uint32_t keylen);
    Result Decrypt(Algorithm algo, uint8_t* data, uint32_t datalen, const uint8_t* key, uint32_t keylen);

    // The block cipher under the counter mode: XTEA with 32 cycles, block and key read big-endian as
    // usual. out may be in.
    void EncryptXTeaBlock(const uint8_t key[16], const uint8_t in[8], uint8_t out[8]);

    // Opens a PKCS #1 v1.5 signature with a public RSA key (DER or PEM, as Mbed TLS parses it). On
    // success *output is a malloc'ed block of *outputlen bytes (at most 64: the signed digest) that the
    // caller frees with free(); on failure nothing is handed out and the reason is logged.
    Result Decrypt(const uint8_t* key, uint32_t keylen, const uint8_t* data, uint32_t datalen,
                   uint8_t** output, uint32_t* outputlen);

    // Digests of 20, 32, 64 and 16 bytes. A library failure clears exactly the digest's length.
    void HashSha1(const uint8_t* buf, uint32_t buflen, uint8_t* digest);
    void HashSha256(const uint8_t* buf, uint32_t buflen, uint8_t* digest);
    void HashSha512(const uint8_t* buf, uint32_t buflen, uint8_t* digest);
    void HashMd5(const uint8_t* buf, uint32_t buflen, uint8_t* digest);

    // Standard alphabet with padding. *dst_len holds the capacity of dst; on success it receives the
    // bytes written. On failure the result is false and *dst_len receives the size needed when the
    // capacity was 0 (a size query; the encoder counts a terminator), else 0xFFFFFFFF. The encoder
    // terminates its output, so it needs one byte more than the text it writes.
    bool Base64Encode(const uint8_t* src, uint32_t src_len, uint8_t* dst, uint32_t* dst_len);
    bool Base64Decode(const uint8_t* src, uint32_t src_len, uint8_t* dst, uint32_t* dst_len);
}

// The cipher under plain symbol names, for code that binds to them without C++ name mangling.
extern "C"
{
    int EncryptXTeaCTR(uint8_t* data, uint32_t datalen, const uint8_t* key, uint32_t keylen);
    int DecryptXTeaCTR(uint8_t* data, uint32_t datalen, const uint8_t* key, uint32_t keylen);
}

#endif
