// The update server's answer on its own: the line grammar, the keywords, the signature, the
// names and versions it may carry, the version file check and the tool decisions.

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

#include "ovraux/updater/engine/UpdateAnswer.h"
#include "ovraux/updater/engine/UpdateServer.h"

namespace UpdateEngine {
namespace {

// An Ed25519 key made in memory: its public PEM and signature lines made with it.
class TestKey {
public:
    TestKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) { }
    ~TestKey() { EVP_PKEY_free(key_); }
    TestKey(const TestKey&) = delete;
    TestKey& operator=(const TestKey&) = delete;

    std::string PublicPem() const
    {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(bio, key_);
        char* data = nullptr;
        const long n = BIO_get_mem_data(bio, &data);
        std::string pem(data, static_cast<std::size_t>(n));
        BIO_free(bio);
        return pem;
    }
    std::string Sign(const std::string& message) const
    {
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_);
        unsigned char signature[64];
        std::size_t length = sizeof signature;
        EVP_DigestSign(
            context, signature, &length, reinterpret_cast<const unsigned char*>(message.data()), message.size());
        EVP_MD_CTX_free(context);
        unsigned char text[100] = {};
        const int n = EVP_EncodeBlock(text, signature, static_cast<int>(length));
        return "Signature:" + std::string(reinterpret_cast<char*>(text), static_cast<std::size_t>(n));
    }

private:
    EVP_PKEY* key_;
};

TEST(AnswerGrammar, LinesKeysAndValues)
{
    const auto lines = ParseAnswer("ReturnCode: 0 \r\nFile:a b,12,34,http://h/x\n\rNoValue:\r\nNoColon\r\n"
                                   "Expire:1\nStill:the same line\r\nEmpty:,,\r\nLast:end");
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].key, "ReturnCode");
    EXPECT_EQ(lines[0].values, std::vector<std::string> {" 0 "});
    EXPECT_EQ(lines[1].values, (std::vector<std::string> {"a b", "12", "34", "http://h/x"}));
    // A lone LF does not end a line.
    EXPECT_EQ(lines[2].key, "Expire");
    EXPECT_EQ(lines[2].values, std::vector<std::string> {"1\nStill:the same line"});
    EXPECT_EQ(lines[3].values, (std::vector<std::string> {"", "", ""}));
    EXPECT_EQ(lines[4].values, std::vector<std::string> {"end"});
    EXPECT_EQ(AnswerValue(lines, "ReturnCode"), " 0 ");
    EXPECT_EQ(AnswerValue(lines, "returncode"), std::nullopt);
}

TEST(AnswerGrammar, TheOfferTakesItsKeywordsInLineOrder)
{
    const std::string hash(64, 'A');
    const auto offer = ReadUpdateOffer(
        ParseAnswer("ProductVersion: 1.2.3.4-beta\r\nExpire:30\r\nExpire:5\r\nExpire:6\r\nProductName:N\r\nAbbr:Z\r\n"
                    "File: f.bin ,10,4294967295, http://h/f \r\nSha256:f.bin,"
            + hash
            + "\r\n"
              "Module:AB01,x,99999999999,http://h/m,AB01\r\nSha256:AB01,"
            + hash + "\r\nLanguage:en\r\n"));
    EXPECT_EQ(offer.version, "1.2.3.4");
    EXPECT_EQ(offer.expireSeconds, 30u);
    EXPECT_EQ(offer.extraExpireLines, 2);
    EXPECT_EQ(offer.productName, "N");
    EXPECT_EQ(offer.abbreviation, "Z");
    ASSERT_EQ(offer.files.size(), 1u);
    EXPECT_EQ(offer.files[0].name, "f.bin");
    EXPECT_EQ(offer.files[0].crc, 4294967295u);
    EXPECT_EQ(offer.files[0].url, "http://h/f");
    EXPECT_EQ(offer.files[0].sha256, std::string(64, 'a'));
    ASSERT_EQ(offer.modules.size(), 1u);
    // Not numbers, or past 32 bits: 0.
    EXPECT_EQ(offer.modules[0].size, 0u);
    EXPECT_EQ(offer.modules[0].crc, 0u);
    EXPECT_EQ(offer.modules[0].toolEntry, "AB01");
    EXPECT_EQ(offer.totalSize, 10u);
    EXPECT_TRUE(offer.badName.empty());
    EXPECT_FALSE(offer.missingHash);

    const auto unhashed = ReadUpdateOffer(ParseAnswer("File:g,1,2,u\r\nSha256:g,abc\r\n"));
    EXPECT_TRUE(unhashed.missingHash);
}

TEST(AnswerGrammar, OnlyPlainNamesPass)
{
    for (const char* good : {"a", "update.script", "AB01", "x_y-z.1"})
        EXPECT_TRUE(IsPlainName(good)) << good;
    for (const char* bad : {"", ".", "..", "../a", "a/b", "/etc", "a b", "a\\b", "é", "a\nb"})
        EXPECT_FALSE(IsPlainName(bad)) << bad;
    EXPECT_EQ(ReadUpdateOffer(ParseAnswer("File:../x,1,2,u\r\n")).badName, "../x");
}

TEST(AnswerSignature, OnlyTheWholeSignedAnswerVerifies)
{
    TestKey signer, stranger, outsider;
    AnswerKeys keys;
    ASSERT_TRUE(keys.Add(stranger.PublicPem()));
    ASSERT_TRUE(keys.Add(signer.PublicPem()));
    EXPECT_FALSE(keys.Add("-----BEGIN PUBLIC KEY-----\nnot a key\n-----END PUBLIC KEY-----\n"));

    const std::string body = "ReturnCode:0\r\nFile:a,1,2,u\r\n";
    const std::string line = signer.Sign(body);
    struct Row {
        const char* name;
        std::string answer;
        bool valid;
    };
    std::string changed = body + line;
    changed[3] = 'X';
    std::string badSignature = body + line;
    badSignature[badSignature.size() - 5] ^= 1;
    const std::vector<Row> rows {
        {"signed", body + line, true},
        {"with a line break after it", body + line + "\r\n", true},
        {"a byte of the answer changed", changed, false},
        {"a byte of the signature changed", badSignature, false},
        {"lines after the signature", body + line + "\r\nFile:b,1,2,u\r\n", false},
        {"no signature", body, false},
        {"signed by the other known key", body + stranger.Sign(body), true},
        {"signed by an unknown key", body + outsider.Sign(body), false},
        {"the signature inside a line", body.substr(0, body.size() - 2) + line, false},
        {"not base64", body + "Signature:%%%%", false},
        {"a short signature", body + "Signature:AAAA", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(keys.Verify(row.answer), row.valid) << row.name;
    EXPECT_FALSE(AnswerKeys().Verify(body + line));
}

TEST(AnswerVersions, RequestVersions)
{
    for (const char* good : {"1.0.5.3", "7.1.0.5.3", "10.20.30.40"})
        EXPECT_TRUE(IsRequestVersion(good)) << good;
    for (const char* bad : {"1.0.5", "1.0.5.3.4.5", "1..5.3", ".1.5.3", "1.0.5.3.", "1.0.5.a", "", "1.0.5.3 "})
        EXPECT_FALSE(IsRequestVersion(bad)) << bad;
}

TEST(AnswerVersions, TheVersionFileCheck)
{
    struct Row {
        const char* installed;
        const char* announced;
        const char* downloaded;
        std::optional<std::string> shown;  // what the failure line shows; nothing: passes
    };
    const std::vector<Row> rows {
        {"1.0.5.3", "1.0.5.4", "1.0.5.4", std::nullopt}, {"1.0.5.3", "1.0.5.3", "1.0.5.3", "1.0.5.3"},
        {"1.0.5.3", "1.0.6.1", "1.0.6.0", "1.0.6.0"}, {"1.2.5.0", "2.0.0.0", "2.0.0.0", "2.0.0.0"},
        {"1.2.2.0", "99.1.2.3", "99.1.2.3", std::nullopt}, {"1.0.5.3", "7.1.0.5.2", "7.1.0.5.2", "7.1.0.5.2"},
        {"1.0.5.3", "1.0.5.4", "1.0.5", std::nullopt},  // not a version: nothing to check
    };
    for (const Row& row : rows) {
        const auto failure = VersionCheckFailure(row.installed, row.announced, "pv.dat", row.downloaded);
        if (!row.shown) {
            EXPECT_FALSE(failure) << row.downloaded << ": " << *failure;
            continue;
        }
        ASSERT_TRUE(failure) << row.downloaded;
        EXPECT_EQ(*failure,
            std::string("Version check failure: original version is ") + row.installed
                + ", version in server response is " + row.announced + ", version in downloaded pv.dat is "
                + *row.shown);
    }
}

TEST(AnswerTools, DecisionsAgainstTheToolsString)
{
    struct Row {
        std::string tools, module;
        ToolDecision::Kind kind;
        std::size_t position;
        std::string after;  // with the module's entry, when installed
    };
    const std::vector<Row> rows {
        {"AB03CD12", "CD13", ToolDecision::Install, 4, "AB03CD13"},
        {"AB03", "XY01", ToolDecision::Install, std::string::npos, "AB03XY01"},
        {"AB03", "AB02", ToolDecision::Older, 0, ""},
        {"AB03", "AB03", ToolDecision::Older, 0, ""},
        {"", "AB01", ToolDecision::Install, std::string::npos, "AB01"},
        // The identifier is looked for anywhere, not only at multiples of four.
        {"XAB05", "AB04", ToolDecision::Older, 1, ""},
        {"AB03", "AB044", ToolDecision::Incorrect, std::string::npos, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tools + " " + row.module);
        const ToolDecision decision = DecideTool(row.tools, row.module);
        EXPECT_EQ(decision.kind, row.kind);
        if (row.kind == ToolDecision::Incorrect)
            continue;
        EXPECT_EQ(decision.position, row.position);
        if (row.kind == ToolDecision::Install) {
            EXPECT_EQ(WithToolEntry(row.tools, decision.position, row.module), row.after);
        }
    }
}

}  // namespace
}  // namespace UpdateEngine
