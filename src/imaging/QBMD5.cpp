/*
 * Hashes bytes or text with OpenSSL's one-shot digest call and spells the 16 result bytes as hex;
 * the vector and string forms both end in the pointer form.
 */
#include "imaging/QBMD5.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace umbrix {

std::string MD5OfData(const void* bytes, std::size_t length) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    static const unsigned char empty = 0;
    // A null pointer is hashed as zero bytes, through the address of a static byte, whatever
    // length says.
    if (!EVP_Digest(bytes ? bytes : &empty, bytes ? length : 0, digest, &len, EVP_md5(), nullptr) ||
        len != 16)
        throw std::runtime_error("MD5 digest unavailable");
    static const char hex[] = "0123456789abcdef";
    std::string out(32, '0');
    for (unsigned i = 0; i < 16; ++i) {
        // High nibble first: byte 0x3f becomes "3f".
        out[2 * i] = hex[digest[i] >> 4];
        out[2 * i + 1] = hex[digest[i] & 15];
    }
    return out;
}

std::string MD5OfData(const std::vector<std::uint8_t>& data) {
    return MD5OfData(data.data(), data.size());
}

std::string MD5OfString(std::string_view utf8) {
    const std::size_t nul = utf8.find('\0');
    if (nul != std::string_view::npos) utf8 = utf8.substr(0, nul);
    return MD5OfData(utf8.data(), utf8.size());
}

}  // namespace umbrix
