// Implements the zvCrypt functions: XTEA is written out here, while signature opening, digests and
// Base64 go to Mbed TLS. For XTEA the key bytes become four big-endian words, a block counter is
// encrypted with them, and the result is XORed into the caller's buffer; both directions and the
// extern "C" entry points end in that one routine. Opening a signature seeds a random generator,
// parses the key, then runs the RSA step into a new buffer. Library errors come out as
// RESULT_ERROR, a zeroed digest or false.
#define ZV_LOG_DOMAIN "ZVLIB"

#include "zvlib/crypt.h"

#include <assert.h>
#include <stdlib.h>
#include <string.h>

#include <mbedtls/base64.h>
#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/md5.h>
#include <mbedtls/pk.h>
#include <mbedtls/platform_util.h>
#include <mbedtls/rsa.h>
#include <mbedtls/sha1.h>
#include <mbedtls/sha256.h>
#include <mbedtls/sha512.h>

#include "zvsdk/zvlib/log.h"

namespace zvCrypt
{
    static const uint32_t XTEA_DELTA = 0x9E3779B9;
    static const uint32_t XTEA_CYCLES = 32;
    // The signed digests are at most SHA-512 long.
    static const uint32_t MAX_DECRYPTED_SIZE = 64;

    // The casts precede the shifts because a uint8_t is promoted to signed int, where a byte of
    // 0x80 or more shifted by 24 would reach the sign bit.
    static inline uint32_t ReadBE32(const uint8_t* p)
    {
        return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3];
    }

    // One XTEA block; the first half of the block is the high word of v.
    static uint64_t EncryptXTea(uint64_t v, const uint32_t k[4])
    {
        uint32_t v0 = (uint32_t)(v >> 32);
        uint32_t v1 = (uint32_t)v;
        uint32_t sum = 0;
        for (uint32_t i = 0; i < XTEA_CYCLES; ++i)
        {
            // sum also picks the key word, and it advances between the two halves. In the first
            // cycle v0 uses k[0] since sum is 0; then sum becomes 0x9E3779B9, whose bits 11 and 12
            // are both set, so v1 uses k[3]. Overflow wraps modulo 2^32, as the cipher needs.
            v0 += (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + k[sum & 3]);
            sum += XTEA_DELTA;
            v1 += (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + k[(sum >> 11) & 3]);
        }
        return ((uint64_t)v0 << 32) | v1;
    }

    static inline void WriteBE64(uint64_t v, uint8_t* out)
    {
        for (int i = 0; i < 8; ++i)
            out[i] = (uint8_t)(v >> (56 - 8 * i));
    }

    static void KeyWords(const uint8_t key[16], uint32_t k[4])
    {
        for (int i = 0; i < 4; ++i)
            k[i] = ReadBE32(key + 4 * i);
    }

    void EncryptXTeaBlock(const uint8_t key[16], const uint8_t in[8], uint8_t out[8])
    {
        uint32_t k[4];
        KeyWords(key, k);
        // The whole block is read into v before anything is written, which is what lets out be the
        // same buffer as in.
        uint64_t v = ((uint64_t)ReadBE32(in) << 32) | ReadBE32(in + 4);
        WriteBE64(EncryptXTea(v, k), out);
    }

    static void XTeaCTR(uint8_t* data, uint32_t datalen, const uint8_t* key, uint32_t keylen)
    {
        assert(keylen <= 16);
        uint8_t padded[16] = {0};
        if (keylen > 0)
            memcpy(padded, key, keylen);
        uint32_t k[4];
        KeyWords(padded, k);

        // The last block may be partial: it uses the first bytes of its keystream block.
        uint64_t counter = 0;
        uint8_t stream[8];
        // 20 bytes take counters 0, 1 and 2 with n = 8, 8 and 4. offset is 64 bits wide so that
        // adding 8 near the top of a 32-bit datalen cannot wrap and keep the loop running.
        for (uint64_t offset = 0; offset < datalen; offset += 8, ++counter)
        {
            WriteBE64(EncryptXTea(counter, k), stream);
            uint64_t n = datalen - offset < 8 ? datalen - offset : 8;
            for (uint32_t i = 0; i < n; ++i)
                data[offset + i] ^= stream[i];
        }
        // No copy of the key outlives the call.
        mbedtls_platform_zeroize(padded, sizeof(padded));
        mbedtls_platform_zeroize(k, sizeof(k));
    }

    Result Encrypt(Algorithm algo, uint8_t* data, uint32_t datalen, const uint8_t* key, uint32_t keylen)
    {
        XTeaCTR(data, datalen, key, keylen);
        return RESULT_OK;
    }

    // XOR with the same keystream a second time gives the input back, so this repeats Encrypt's
    // step.
    Result Decrypt(Algorithm algo, uint8_t* data, uint32_t datalen, const uint8_t* key, uint32_t keylen)
    {
        XTeaCTR(data, datalen, key, keylen);
        return RESULT_OK;
    }

    // The RSA public operation and PKCS #1 v1.5 (block type 1) unpadding, for a signature of exactly
    // the modulus length.
    static int RsaAltDecryptPublicWrap(mbedtls_pk_context* pk, mbedtls_ctr_drbg_context* drbg,
                                       const uint8_t* input, size_t input_len,
                                       uint8_t* output, size_t* output_len, size_t output_max)
    {
        mbedtls_rsa_context* rsa = mbedtls_pk_rsa(*pk);
        // mbedtls_rsa_pkcs1_decrypt takes no input length and reads as many bytes as the modulus
        // has, so the length must match first. A 2048-bit key needs exactly 256 bytes.
        if (input_len != mbedtls_rsa_get_len(rsa))
            return MBEDTLS_ERR_RSA_BAD_INPUT_DATA;
        return mbedtls_rsa_pkcs1_decrypt(rsa, mbedtls_ctr_drbg_random, drbg, MBEDTLS_RSA_PUBLIC,
                                         output_len, input, output, output_max);
    }

    Result Decrypt(const uint8_t* key, uint32_t keylen, const uint8_t* data, uint32_t datalen,
                   uint8_t** output, uint32_t* outputlen)
    {
        static const char PERSONALISATION[] = "zvCrypt public-key decrypt";

        mbedtls_pk_context pk;
        mbedtls_ctr_drbg_context drbg;
        mbedtls_entropy_context entropy;
        // All three contexts are initialised before the first step that can fail, so the exit at
        // done can free them even if they were never filled.
        mbedtls_pk_init(&pk);
        mbedtls_ctr_drbg_init(&drbg);
        mbedtls_entropy_init(&entropy);

        Result result = RESULT_ERROR;
        uint8_t* out = 0;
        size_t out_len = 0;
        int ret = mbedtls_ctr_drbg_seed(&drbg, mbedtls_entropy_func, &entropy,
                                        (const unsigned char*)PERSONALISATION, sizeof(PERSONALISATION) - 1);
        if (ret != 0)
        {
            ZV_LOG_ERROR("Decrypt: mbedtls_ctr_drbg_seed failed: %d", ret);
            goto done;
        }

        ret = mbedtls_pk_parse_public_key(&pk, key, keylen);
        // The parser also accepts other key kinds, such as elliptic curve, which the RSA step
        // cannot use.
        if (ret == 0 && mbedtls_pk_get_type(&pk) != MBEDTLS_PK_RSA)
            ret = MBEDTLS_ERR_PK_TYPE_MISMATCH;
        if (ret != 0)
        {
            ZV_LOG_ERROR("Decrypt: mbedtls_pk_parse_public_key failed: %d", ret);
            goto done;
        }

        out = (uint8_t*)malloc(MAX_DECRYPTED_SIZE);
        // A failed allocation becomes an error code and takes the same path as a failed RSA step;
        // free(out) then gets null, which does nothing.
        ret = out ? RsaAltDecryptPublicWrap(&pk, &drbg, data, datalen, out, &out_len, MAX_DECRYPTED_SIZE)
                  : MBEDTLS_ERR_MPI_ALLOC_FAILED;
        if (ret != 0)
        {
            ZV_LOG_ERROR("Decrypt: rsa_alt_decrypt_public_wrap failed: %d", ret);
            free(out);
            goto done;
        }

        *output = out;
        *outputlen = (uint32_t)out_len;
        result = RESULT_OK;

    done:
        mbedtls_pk_free(&pk);
        mbedtls_ctr_drbg_free(&drbg);
        mbedtls_entropy_free(&entropy);
        return result;
    }

    void HashSha1(const uint8_t* buf, uint32_t buflen, uint8_t* digest)
    {
        if (mbedtls_sha1_ret(buf, buflen, digest) != 0)
            memset(digest, 0, 20);
    }

    void HashSha256(const uint8_t* buf, uint32_t buflen, uint8_t* digest)
    {
        if (mbedtls_sha256_ret(buf, buflen, digest, 0) != 0)
            memset(digest, 0, 32);
    }

    void HashSha512(const uint8_t* buf, uint32_t buflen, uint8_t* digest)
    {
        if (mbedtls_sha512_ret(buf, buflen, digest, 0) != 0)
            memset(digest, 0, 64);
    }

    void HashMd5(const uint8_t* buf, uint32_t buflen, uint8_t* digest)
    {
        if (mbedtls_md5_ret(buf, buflen, digest) != 0)
            memset(digest, 0, 16);
    }

    typedef int (*Base64Function)(unsigned char* dst, size_t dlen, size_t* olen, const unsigned char* src, size_t slen);

    // Shared by both directions, with the library function passed in. Encoding 3 bytes with
    // capacity 0 fails and sets *dst_len to 5, four characters and the terminator; with capacity 5
    // it succeeds and sets 4, as the terminator is not counted.
    static bool Base64(Base64Function function, const uint8_t* src, uint32_t src_len, uint8_t* dst, uint32_t* dst_len)
    {
        size_t out_len = 0;
        uint32_t capacity = *dst_len;
        if (function(dst, capacity, &out_len, src, src_len) != 0)
        {
            *dst_len = capacity == 0 ? (uint32_t)out_len : 0xFFFFFFFFu;
            return false;
        }
        *dst_len = (uint32_t)out_len;
        return true;
    }

    bool Base64Encode(const uint8_t* src, uint32_t src_len, uint8_t* dst, uint32_t* dst_len)
    {
        return Base64(mbedtls_base64_encode, src, src_len, dst, dst_len);
    }

    bool Base64Decode(const uint8_t* src, uint32_t src_len, uint8_t* dst, uint32_t* dst_len)
    {
        return Base64(mbedtls_base64_decode, src, src_len, dst, dst_len);
    }
}

extern "C" int EncryptXTeaCTR(uint8_t* data, uint32_t datalen, const uint8_t* key, uint32_t keylen)
{
    return (int)zvCrypt::Encrypt(zvCrypt::ALGORITHM_XTEA, data, datalen, key, keylen);
}

// Decrypt is overloaded; the algorithm as first argument selects the XTEA version, not the RSA
// one.
extern "C" int DecryptXTeaCTR(uint8_t* data, uint32_t datalen, const uint8_t* key, uint32_t keylen)
{
    return (int)zvCrypt::Decrypt(zvCrypt::ALGORITHM_XTEA, data, datalen, key, keylen);
}
