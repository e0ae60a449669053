/*
 * Checks zvCrypt against reference results: XTEA as a raw block function and as a counter-mode
 * stream, four hash functions, Base64 in both directions, and recovery of signed digests with a
 * public key. The XTEA tests build on one another: fixed vectors pin the block function, which
 * then predicts the keystream that Encrypt must produce. Symmetric Encrypt and Decrypt work in
 * place, so the tests keep a copy of the plain bytes to compare with. The hash, Base64 and
 * public-key tests take inputs and expected results from fixture files.
 */
#include <gtest/gtest.h>

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <sstream>
#include <string>
#include <vector>

#include "zvlib/crypt.h"
#include "zvlib/test/codec_test_util.h"
#include "zvlib/test/expect_assert.h"
#include "zvlib/test/log_capture.h"

using namespace zvCodecTest;

// Reads two digits per byte, so "4142" gives 0x41, 0x42. The loop needs both digits of a pair: an
// odd digit at the end is dropped and an empty string gives an empty vector.
static std::vector<uint8_t> FromHex(const char* hex)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
    {
        // The third element ends the string for strtoul, which would otherwise read on past the
        // pair.
        char byte[3] = { hex[i], hex[i + 1], 0 };
        out.push_back((uint8_t)strtoul(byte, 0, 16));
    }
    return out;
}

// Published XTEA block vectors (64 rounds, big-endian words).
struct XTeaVector { const char* key; const char* plain; const char* cipher; };
// Keys are 32 digits (16 bytes) and blocks 16 digits (8 bytes); EncryptXTeaBlock takes no lengths,
// so a shorter row would make it read past the vector. The cipher column is compared as text and
// has to be lower case like the output of ToHex.
static const XTeaVector kXTeaVectors[] = {
    { "000102030405060708090a0b0c0d0e0f", "4142434445464748", "497df3d072612cb5" },
    { "000102030405060708090a0b0c0d0e0f", "4141414141414141", "e78f2d13744341d8" },
    { "000102030405060708090a0b0c0d0e0f", "5a5b6e278948d77f", "4141414141414141" },
    { "00000000000000000000000000000000", "4142434445464748", "a0390589f8b8efa5" },
    { "00000000000000000000000000000000", "4141414141414141", "ed23375a821a8c2d" },
    { "00000000000000000000000000000000", "70e1225d6e4e7655", "4141414141414141" },
};

TEST(XTea, BlockVectors)
{
    for (const XTeaVector& v : kXTeaVectors)
    {
        std::vector<uint8_t> key = FromHex(v.key), plain = FromHex(v.plain);
        uint8_t out[8];
        zvCrypt::EncryptXTeaBlock(key.data(), plain.data(), out);
        EXPECT_EQ(v.cipher, ToHex(out, 8)) << v.key << " " << v.plain;
    }
}

// The keystream is the block cipher over a counter that starts at 0 on every call: block n of the
// output for zero input is XTEA of n, as 8 big-endian bytes.
TEST(XTea, CounterModeKeystream)
{
    const uint8_t key[5] = { 's', 'e', 'c', 'r', 't' };
    // The initializer leaves the other 11 bytes zero. This is the full 16-byte key that Encrypt
    // must derive from the 5-byte one, spelled out because the block function has no key length.
    uint8_t padded[16] = { 's', 'e', 'c', 'r', 't' };
    // 29 bytes make three whole blocks and a tail of 5. Zero input is used because XOR with zero
    // leaves the bare keystream in the buffer.
    uint8_t data[8 * 3 + 5] = {};
    ASSERT_EQ(zvCrypt::RESULT_OK, zvCrypt::Encrypt(zvCrypt::ALGORITHM_XTEA, data, sizeof(data), key, sizeof(key)));
    for (uint8_t block = 0; block < 4; ++block)
    {
        uint8_t counter[8] = { 0, 0, 0, 0, 0, 0, 0, block };
        uint8_t expect[8];
        zvCrypt::EncryptXTeaBlock(padded, counter, expect);
        size_t n = block < 3 ? 8 : 5;  // the tail uses the first bytes of one more block
        // The blocks start at offsets 0, 8, 16 and 24; the last comparison covers bytes 24 to 28
        // only.
        EXPECT_EQ(ToHex(expect, n), ToHex(data + 8 * block, n)) << "block " << (int)block;
    }

    // A second call starts the counter again.
    uint8_t again[8] = {};
    zvCrypt::Encrypt(zvCrypt::ALGORITHM_XTEA, again, sizeof(again), key, sizeof(key));
    EXPECT_EQ(0, memcmp(again, data, 8));
}

TEST(XTea, RoundTrips)
{
    const uint8_t key[16] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 };
    // The lengths sit around the 8-byte block: nothing, a lone tail, one byte short, exact, one
    // byte over, and 125 whole blocks.
    for (uint32_t length : { 0u, 1u, 7u, 8u, 9u, 1000u })
    {
        std::vector<uint8_t> plain(length);
        for (uint32_t i = 0; i < length; ++i)
            plain[i] = (uint8_t)(i * 7 + 3);
        std::vector<uint8_t> data = plain;
        ASSERT_EQ(zvCrypt::RESULT_OK, zvCrypt::Encrypt(zvCrypt::ALGORITHM_XTEA, data.data(), length, key, sizeof(key)));
        // Short data is left out because cipher text may equal plain text by chance: a single
        // keystream byte can be zero, and with length 0 the two are always equal.
        if (length >= 8)
        {
            EXPECT_NE(plain, data) << length;
        }
        ASSERT_EQ(zvCrypt::RESULT_OK, zvCrypt::Decrypt(zvCrypt::ALGORITHM_XTEA, data.data(), length, key, sizeof(key)));
        EXPECT_EQ(plain, data) << length;
    }
}

TEST(XTea, EmptyDataIsUntouched)
{
    uint8_t data[4] = { 0xAA, 0xBB, 0xCC, 0xDD };
    const uint8_t key[3] = { 1, 2, 3 };
    // The buffer has four bytes but the length says 0, so any write at all would show in the
    // comparison below.
    EXPECT_EQ(zvCrypt::RESULT_OK, zvCrypt::Encrypt(zvCrypt::ALGORITHM_XTEA, data, 0, key, sizeof(key)));
    EXPECT_EQ("aabbccdd", ToHex(data, 4));
}

TEST(XTea, ShortKeysArePaddedWithZeros)
{
    const uint8_t key5[5] = { 'a', 'b', 'c', 'd', 'e' };
    const uint8_t key16[16] = { 'a', 'b', 'c', 'd', 'e' };
    // 37 bytes are four whole blocks plus a tail of 5, so both the full-block and the
    // partial-block output are compared.
    std::vector<uint8_t> a(37, 0x5A), b(37, 0x5A), none(37, 0x5A), zero(37, 0x5A);
    zvCrypt::Encrypt(zvCrypt::ALGORITHM_XTEA, a.data(), 37, key5, 5);
    zvCrypt::Encrypt(zvCrypt::ALGORITHM_XTEA, b.data(), 37, key16, 16);
    EXPECT_EQ(a, b);

    const uint8_t zeros[16] = {};
    // A null key with length 0 is accepted and padded like any other short key.
    zvCrypt::Encrypt(zvCrypt::ALGORITHM_XTEA, none.data(), 37, 0, 0);
    zvCrypt::Encrypt(zvCrypt::ALGORITHM_XTEA, zero.data(), 37, zeros, 16);
    EXPECT_EQ(none, zero);
}

TEST(XTea, KeyLongerThan16BytesAsserts)
{
    uint8_t data[8] = {};
    // 17 is the smallest length over the limit. The expected text is the asserted condition
    // itself, so renaming that parameter in the library means changing it here too.
    const uint8_t key[17] = {};
    ZV_EXPECT_ASSERT(zvCrypt::Encrypt(zvCrypt::ALGORITHM_XTEA, data, 8, key, 17), "keylen <= 16");
}

TEST(XTea, PlainSymbolsMatchAndAreExported)
{
    const uint8_t key[7] = { 'o', 'm', 'b', 'r', 'i', 'k', '!' };
    std::vector<uint8_t> plain(29, 0x11), a = plain, b = plain;
    zvCrypt::Encrypt(zvCrypt::ALGORITHM_XTEA, a.data(), 29, key, 7);
    // The global functions take no algorithm argument and return 0 on success. They must give the
    // same bytes as the zvCrypt call with the same key.
    EXPECT_EQ(0, EncryptXTeaCTR(b.data(), 29, key, 7));
    EXPECT_EQ(a, b);
    EXPECT_EQ(0, DecryptXTeaCTR(b.data(), 29, key, 7));
    EXPECT_EQ(plain, b);

    // The calls above would link with mangled names as well, so the plain spelling is looked up in
    // the archive separately.
    for (const char* name : { "EncryptXTeaCTR", "DecryptXTeaCTR" })
        EXPECT_TRUE(ArchiveExportsFunction(name)) << name;
}

// The archive key is a build setting: 16 letters and digits, usable as an XTEA key as it stands.
TEST(XTea, ArchiveKeySetting)
{
    const char* key = ZV_ARCHIVE_KEY;
    // Sixteen characters fill the key exactly: one more would trip the key length assertion, one
    // fewer would be padded with zeros.
    ASSERT_EQ(16u, strlen(key));
    for (const char* p = key; *p; ++p)
        EXPECT_TRUE(isalnum((unsigned char)*p));
    std::vector<uint8_t> plain(100, 0x42), data = plain;
    zvCrypt::Encrypt(zvCrypt::ALGORITHM_XTEA, data.data(), 100, (const uint8_t*)key, (uint32_t)strlen(key));
    zvCrypt::Decrypt(zvCrypt::ALGORITHM_XTEA, data.data(), 100, (const uint8_t*)key, (uint32_t)strlen(key));
    EXPECT_EQ(plain, data);
}

typedef void (*HashFunction)(const uint8_t*, uint32_t, uint8_t*);
// The hash functions are not told the size of the output buffer, so size has to match what the
// function writes. The name is matched against the algorithm column of digests.txt.
struct Digest { const char* name; HashFunction function; uint32_t size; };
static const Digest kDigests[] = {
    { "md5",    zvCrypt::HashMd5,    16 },
    { "sha1",   zvCrypt::HashSha1,   20 },
    { "sha256", zvCrypt::HashSha256, 32 },
    { "sha512", zvCrypt::HashSha512, 64 },
};

// digests.txt holds "<file> <algorithm> <hex>" lines written by `openssl dgst`.
TEST(Hash, DigestsMatchOpenssl)
{
    std::vector<std::string> lines = ReadLines(Fixture("digests.txt"));
    // Nine files times four algorithms. The count keeps a missing or cut-off list from passing
    // with few or no comparisons; a new fixture file or algorithm changes it.
    ASSERT_EQ(9u * 4u, lines.size());
    for (const std::string& line : lines)
    {
        std::istringstream in(line);
        std::string file, algorithm, hex;
        in >> file >> algorithm >> hex;
        std::vector<uint8_t> data = ReadFile(Fixture(file));
        bool found = false;
        for (const Digest& d : kDigests)
        {
            if (algorithm != d.name)
                continue;
            found = true;
            // The digest is written over exactly its own length.
            uint8_t digest[80];
            // The filler makes an overrun visible. With 80 bytes there is still a filler byte to
            // check at index 64, just behind the longest digest.
            memset(digest, 0xEE, sizeof(digest));
            d.function(data.data(), (uint32_t)data.size(), digest);
            EXPECT_EQ(hex, ToHex(digest, d.size)) << line;
            EXPECT_EQ(0xEE, digest[d.size]) << line;
        }
        // An algorithm name that kDigests lacks would otherwise pass without being compared.
        EXPECT_TRUE(found) << line;
    }
}

// base64.txt holds "<file> <text>" lines written by `base64 -w0` ("-" for the empty text).
TEST(Base64, MatchesBase64Tool)
{
    std::vector<std::string> lines = ReadLines(Fixture("base64.txt"));
    ASSERT_EQ(9u, lines.size());
    for (const std::string& line : lines)
    {
        std::istringstream in(line);
        std::string file, expect;
        in >> file >> expect;
        if (expect == "-")
            expect.clear();
        std::vector<uint8_t> data = ReadFile(Fixture(file));

        // The extra byte is for the terminator, which counts towards the capacity but not towards
        // the length reported on success. It also keeps the capacity above 0 for the empty text,
        // since 0 would be a size query.
        std::vector<uint8_t> encoded(expect.size() + 1);
        uint32_t length = (uint32_t)encoded.size();
        ASSERT_TRUE(zvCrypt::Base64Encode(data.data(), (uint32_t)data.size(), encoded.data(), &length)) << file;
        EXPECT_EQ(expect, std::string((const char*)encoded.data(), length)) << file;

        // The decoder needs no terminator; the extra byte only keeps an empty file from turning
        // the call into a size query.
        std::vector<uint8_t> decoded(data.size() + 1);
        length = (uint32_t)decoded.size();
        ASSERT_TRUE(zvCrypt::Base64Decode((const uint8_t*)expect.data(), (uint32_t)expect.size(), decoded.data(), &length)) << file;
        decoded.resize(length);
        EXPECT_EQ(data, decoded) << file;
    }
}

TEST(Base64, SizesAndFailures)
{
    const uint8_t three[3] = { 'a', 'b', 'c' };
    uint8_t out[16];
    // The length goes in as the capacity and comes out as the size of the result, so it is set
    // again before each call.
    uint32_t length = sizeof(out);
    EXPECT_TRUE(zvCrypt::Base64Encode(three, 3, out, &length));
    EXPECT_EQ(4u, length);
    EXPECT_EQ("YWJj", std::string((const char*)out, 4));

    // Capacity 0 is a size query; the encoder counts its terminator.
    length = 0;
    EXPECT_FALSE(zvCrypt::Base64Encode(three, 3, 0, &length));
    EXPECT_EQ(5u, length);
    length = 0;
    // Four characters without padding decode to three bytes, and no terminator is added.
    EXPECT_FALSE(zvCrypt::Base64Decode((const uint8_t*)"YWJj", 4, 0, &length));
    EXPECT_EQ(3u, length);

    // Too small a buffer that is not a query.
    length = 4;
    // Four bytes would hold "YWJj" but not its terminator. Outside a query the needed size is not
    // reported; the length becomes 0xFFFFFFFF instead.
    EXPECT_FALSE(zvCrypt::Base64Encode(three, 3, out, &length));
    EXPECT_EQ(0xFFFFFFFFu, length);
    length = 2;
    EXPECT_FALSE(zvCrypt::Base64Decode((const uint8_t*)"YWJj", 4, out, &length));
    EXPECT_EQ(0xFFFFFFFFu, length);

    // Not Base64.
    length = sizeof(out);
    // The buffer is large enough, so the failure can only come from the '*', which is outside the
    // Base64 alphabet.
    EXPECT_FALSE(zvCrypt::Base64Decode((const uint8_t*)"YW*j", 4, out, &length));
    EXPECT_EQ(0xFFFFFFFFu, length);
}

// Signatures made by `openssl pkeyutl -sign` with a key from `openssl genrsa`, public key in DER.
TEST(PublicKeyDecrypt, RecoversSignedDigests)
{
    std::vector<uint8_t> key = ReadFile(Fixture("public.der"));
    for (const char* algorithm : { "sha256", "sha512" })
    {
        std::vector<uint8_t> signature = ReadFile(Fixture(std::string("signature_") + algorithm + ".bin"));
        std::vector<uint8_t> digest = ReadFile(Fixture(std::string("digest_") + algorithm + ".bin"));
        uint8_t* out = 0;
        uint32_t out_len = 0;
        // This overload allocates the output itself, and the caller releases it with free.
        ASSERT_EQ(zvCrypt::RESULT_OK, zvCrypt::Decrypt(key.data(), (uint32_t)key.size(), signature.data(),
                                                       (uint32_t)signature.size(), &out, &out_len)) << algorithm;
        ASSERT_TRUE(out != 0);
        EXPECT_EQ(ToHex(digest.data(), digest.size()), ToHex(out, out_len)) << algorithm;
        free(out);
    }
}

// One way of spoiling the inputs of a public-key Decrypt, with the log text it must cause. The cut
// is applied before the flip, so flip indexes the shortened signature.
struct DecryptFailure
{
    const char* what;
    const char* key_file;
    const char* signature_file;
    int         cut;        // bytes taken off the end of the signature
    int         flip;       // index of a signature byte to change, or -1
    const char* log;
};

// Rows whose log text ends after the colon leave the error code open; the others pin it. The
// "empty signature" row relies on the fixture being exactly 256 bytes long.
static const DecryptFailure kDecryptFailures[] = {
    { "short signature",   "public.der",    "signature_sha256.bin", 1,  -1, "Decrypt: rsa_alt_decrypt_public_wrap failed: -16512" },
    { "empty signature",   "public.der",    "signature_sha256.bin", 256, -1, "Decrypt: rsa_alt_decrypt_public_wrap failed: -16512" },
    { "altered signature", "public.der",    "signature_sha256.bin", 0,  100, "Decrypt: rsa_alt_decrypt_public_wrap failed: " },
    { "over 64 bytes",     "public.der",    "signature_long.bin",   0,  -1, "Decrypt: rsa_alt_decrypt_public_wrap failed: " },
    { "no key",            "digests.txt",   "signature_sha256.bin", 0,  -1, "Decrypt: mbedtls_pk_parse_public_key failed: " },
    { "not an RSA key",    "ec_public.der", "signature_sha256.bin", 0,  -1, "Decrypt: mbedtls_pk_parse_public_key failed: -16128" },
};

TEST(PublicKeyDecrypt, FailuresHandNothingOut)
{
    for (const DecryptFailure& f : kDecryptFailures)
    {
        std::vector<uint8_t> key = ReadFile(Fixture(f.key_file));
        std::vector<uint8_t> signature = ReadFile(Fixture(f.signature_file));
        // The cut must not exceed the file size, or the unsigned subtraction would wrap.
        signature.resize(signature.size() - f.cut);
        if (f.flip >= 0)
            signature[f.flip] ^= 0x40;
        // Created anew for each row and before the call, so that a message from an earlier row
        // cannot satisfy this one.
        LogCapture log;
        // Marker values, never dereferenced or freed. Finding both unchanged afterwards shows that
        // a failed call gives the caller nothing to release.
        uint8_t* out = (uint8_t*)0x1;
        uint32_t out_len = 12345;
        EXPECT_EQ(zvCrypt::RESULT_ERROR, zvCrypt::Decrypt(key.data(), (uint32_t)key.size(), signature.data(),
                                                          (uint32_t)signature.size(), &out, &out_len)) << f.what;
        EXPECT_EQ((uint8_t*)0x1, out) << f.what;
        EXPECT_EQ(12345u, out_len) << f.what;
        EXPECT_TRUE(log.Contains(f.log)) << f.what << ": " << (log.Lines().empty() ? "" : log.Lines()[0]);
    }
}
