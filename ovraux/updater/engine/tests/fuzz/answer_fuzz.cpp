// The update server's answer on arbitrary bytes: the line grammar, the keyword processing and
// the signature check. Every line has a key without ':' and at least one value; a name the
// offer lets through is one plain component; no answer verifies against a key that signed
// nothing, and an answer signed here verifies until one of its bytes changes.
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ovraux/updater/engine/UpdateAnswer.h"

namespace {

struct Signer {
    Signer() : key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"))
    {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(bio, key);
        char* data = nullptr;
        const long n = BIO_get_mem_data(bio, &data);
        if (!keys.Add(std::string(data, static_cast<std::size_t>(n))))
            std::abort();
        BIO_free(bio);
    }
    std::string Line(const std::string& message) const
    {
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key);
        unsigned char signature[64];
        std::size_t length = sizeof signature;
        EVP_DigestSign(
            context, signature, &length, reinterpret_cast<const unsigned char*>(message.data()), message.size());
        EVP_MD_CTX_free(context);
        unsigned char text[100] = {};
        const int n = EVP_EncodeBlock(text, signature, static_cast<int>(length));
        return "Signature:" + std::string(reinterpret_cast<char*>(text), static_cast<std::size_t>(n));
    }
    EVP_PKEY* key;
    UpdateEngine::AnswerKeys keys;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace UpdateEngine;
    static const Signer signer;
    const std::string body(reinterpret_cast<const char*>(data), size);

    const std::vector<AnswerLine> lines = ParseAnswer(body);
    for (const AnswerLine& line : lines) {
        if (line.values.empty() || line.key.find(':') != std::string::npos)
            std::abort();
    }
    const UpdateOffer offer = ReadUpdateOffer(lines);
    if (offer.badName.empty()) {
        for (const auto* list : {&offer.files, &offer.modules})
            for (const OfferedFile& file : *list)
                if (!IsPlainName(file.name))
                    std::abort();
    }
    if (offer.version.find_first_not_of("0123456789.") != std::string::npos)
        std::abort();

    if (signer.keys.Verify(body))
        std::abort();  // nothing signed these bytes
    if (body.find('\n') == std::string::npos && body.find('\r') == std::string::npos) {
        const std::string message = body + "\r\n";
        std::string answer = message + signer.Line(message);
        if (!signer.keys.Verify(answer))
            std::abort();
        if (!body.empty()) {
            answer[0] = static_cast<char>(answer[0] ^ 1);
            if (signer.keys.Verify(answer))
                std::abort();
        }
    }
    VersionNumbers version;
    if (ParseVersionText(offer.version, version)
        != (std::count(offer.version.begin(), offer.version.end(), '.') == 3
            || std::count(offer.version.begin(), offer.version.end(), '.') == 4))
        std::abort();
    return 0;
}
