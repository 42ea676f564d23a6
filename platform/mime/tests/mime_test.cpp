/*
 * Checks Message and Part through small messages written out in the source: reading fields and
 * decoded parts, telling attachments, removing and replacing parts, and stopping at the limits.
 * Two tests share kNested, whose four leaves have the list positions 0 text, 1 HTML, 2 a.bin and 3
 * q.txt, and the last one also uses it as a message over the size limit. The test of limits builds
 * its deep and wide messages in loops, so that the nesting depth and leaf count follow from the
 * loop bounds.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mime/Mime.h"

namespace {

// A message whose parts nest two deep: text, then an alternative of HTML and a named binary,
// then a quoted-printable attachment known by its filename.
const std::string kNested = "From: =?utf-8?Q?J=C3=BCrgen?= <j@example.org>\r\n"
                            "To: b@example.org\r\n"
                            "Subject: =?utf-8?B?R3LDvMOfZQ==?=\r\n"
                            "MIME-Version: 1.0\r\n"
                            "Content-Type: multipart/mixed; boundary=\"b1\"\r\n"
                            "\r\n"
                            "--b1\r\n"
                            "Content-Type: text/plain\r\n"
                            "\r\n"
                            "hello\r\n"
                            "--b1\r\n"
                            "Content-Type: multipart/alternative; boundary=\"b2\"\r\n"
                            "\r\n"
                            "--b2\r\n"
                            "Content-Type: text/html\r\n"
                            "\r\n"
                            "<html><body>x</body></html>\r\n"
                            "--b2\r\n"
                            "Content-Type: application/octet-stream; name=\"a.bin\"\r\n"
                            "Content-Transfer-Encoding: base64\r\n"
                            "\r\n"
                            "aGVsbG8gd29ybGQ=\r\n"
                            "--b2--\r\n"
                            "--b1\r\n"
                            "Content-Disposition: attachment; filename=\"q.txt\"\r\n"
                            "Content-Transfer-Encoding: quoted-printable\r\n"
                            "\r\n"
                            "a=3Db=\r\nc\r\n"
                            "--b1--\r\n";

// Field names are asked for in other cases than the message uses, and the encoded words must come
// back as UTF-8 text.
TEST(MimeMessage, ReadsFieldsPartsAndDecodedContent)
{
    auto m = Mime::Message::Load(kNested);
    ASSERT_TRUE(m->Parsed());
    EXPECT_EQ(m->Field("subject"), "Grüße");
    EXPECT_NE(m->Field("FROM")->find("Jürgen"), std::string::npos);
    EXPECT_EQ(m->Field("X-Missing"), std::nullopt);

    auto parts = m->LeafParts();
    ASSERT_EQ(parts.size(), 4u);
    struct Expect {
        bool attachment;
        std::string content;
    };
    // In the last entry "=3D" decodes to '=' and the '=' at the line end is a soft break that
    // joins the next line, so "a=3Db=", then "c", reads "a=bc".
    const std::vector<Expect> expected {
        {false, "hello"}, {false, "<html><body>x</body></html>"}, {true, "hello world"}, {true, "a=bc"}};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(parts[i].IsAttachment(), expected[i].attachment);
        std::string content = parts[i].Content();
        // Trailing line ends are cut, so the comparison does not depend on whether the break
        // before a boundary line counts as content.
        while (!content.empty() && (content.back() == '\n' || content.back() == '\r'))
            content.pop_back();
        EXPECT_EQ(content, expected[i].content);
    }
    EXPECT_NE(parts[3].Field("content-disposition")->find("q.txt"), std::string::npos);
}

// Only a name or filename with text in it makes an attachment; the word "attachment" in
// Content-Disposition is not enough.
TEST(MimeMessage, AttachmentNeedsANonEmptyNameOrFilename)
{
    const std::vector<std::pair<std::string, bool>> cases {
        {"Content-Type: text/plain; name=\"x.txt\"\r\n", true},
        {"Content-Type: text/plain; name=\"\"\r\n", false},
        {"Content-Disposition: attachment; filename=\"y\"\r\n", true},
        {"Content-Disposition: attachment; filename=\"\"\r\n", false},
        {"Content-Disposition: attachment\r\n", false},
        {"Content-Disposition: inline\r\n", false},
    };
    for (const auto& [header, attachment] : cases) {
        SCOPED_TRACE(header);
        auto m = Mime::Message::Load("Subject: s\r\n" + header + "\r\nbody\r\n");
        auto parts = m->LeafParts();
        ASSERT_EQ(parts.size(), 1u);  // not multipart: the message's own body
        EXPECT_EQ(parts[0].IsAttachment(), attachment);
        // The part has no multipart around it, so there is nothing to remove it from.
        EXPECT_FALSE(m->RemovePart(parts[0]));
    }
}

TEST(MimeMessage, RemovesANestedPartAndStoresWithCrlfAndTheBodiesEncodedAgain)
{
    auto m = Mime::Message::Load(kNested);
    auto parts = m->LeafParts();
    ASSERT_TRUE(m->RemovePart(parts[2]));  // inside the nested alternative
    // The list is taken again because the old one still holds the removed part. Three leaves
    // remain, and q.txt has moved from position 3 to 2.
    parts = m->LeafParts();
    // Both '=' and the byte 0xFF need escaping in quoted-printable, so the stored text must hold
    // "x=3Dy=FF".
    parts[3 - 1].SetContent("x=y\xff");  // quoted-printable part
    const std::string stored = m->Store();

    for (std::size_t at = stored.find('\n'); at != std::string::npos; at = stored.find('\n', at + 1))
        ASSERT_EQ(stored[at - 1], '\r') << "bare LF at " << at;
    // The name stood only in the removed part's own header, so this shows that the header went
    // with the content.
    EXPECT_EQ(stored.find("a.bin"), std::string::npos);
    EXPECT_NE(stored.find("x=3Dy=FF"), std::string::npos);

    auto again = Mime::Message::Load(stored);
    auto reread = again->LeafParts();
    ASSERT_EQ(reread.size(), 3u);
    // Compares the four bytes that were set and leaves aside any line end after them.
    EXPECT_EQ(reread[2].Content().substr(0, 4), "x=y\xff");
    EXPECT_EQ(again->Field("Subject"), "Grüße");
}

TEST(MimeMessage, BoundsItsWork)
{
    // Ten multiparts, d0 to d9, each inside the one before, with one text leaf in the last. None
    // is closed, so the end of the input has to do.
    std::string deep = "Content-Type: multipart/mixed; boundary=\"d0\"\r\n\r\n";
    const int levels = 10;
    for (int i = 1; i < levels; ++i)
        deep += "--d" + std::to_string(i - 1) + "\r\nContent-Type: multipart/mixed; boundary=\"d" + std::to_string(i)
            + "\"\r\n\r\n";
    deep += "--d" + std::to_string(levels - 1) + "\r\nContent-Type: text/plain\r\n\r\ninner\r\n";

    Mime::Limits shallow;
    shallow.maxDepth = 3;
    auto m = Mime::Message::Load(deep, shallow);
    // The header of d3 opens the fourth level, and 4 > 3 ends the scan there.
    EXPECT_EQ(m->ShapeFound(), Mime::Shape::TooDeep);
    EXPECT_FALSE(m->Parsed());
    EXPECT_TRUE(m->LeafParts().empty());
    // A refused message is stored as it was given.
    EXPECT_EQ(m->Store(), deep);
    Mime::Limits enough;
    // Exactly at the bound: ten open levels are not more than 10, and the walk opens depths 0 to 9
    // to reach the leaf, so scan and walk agree on what the limit means.
    enough.maxDepth = 10;
    auto fits = Mime::Message::Load(deep, enough);
    EXPECT_EQ(fits->ShapeFound(), Mime::Shape::Fits);
    ASSERT_EQ(fits->LeafParts().size(), 1u);
    // No boundary line follows this leaf, so its line end belongs to the content.
    EXPECT_EQ(fits->LeafParts()[0].Content(), "inner\r\n");

    // Enclosed messages nest too; closed multiparts no longer count; many leaves are bounded.
    std::string enclosed = "Content-Type: message/rfc822\r\n\r\n";
    // Together with the first header this makes six enclosed messages, each the body of the one
    // before; the fourth already passes the bound of 3.
    for (int i = 0; i < 5; ++i)
        enclosed += "Subject: " + std::to_string(i) + "\r\nContent-Type: message/rfc822\r\n\r\n";
    enclosed += "Subject: last\r\n\r\nbody\r\n";
    EXPECT_EQ(Mime::Message::Load(enclosed, shallow)->ShapeFound(), Mime::Shape::TooDeep);
    std::string wide = "Content-Type: multipart/mixed; boundary=w\r\n\r\n";
    // Each inner multipart puts its boundary on a folded line, so the scan must join the lines to
    // see it. Its one part has an empty header and still counts as a leaf.
    for (int i = 0; i < 6; ++i)
        wide += "--w\r\nContent-Type: multipart/mixed;\r\n boundary=\"in" + std::to_string(i) + "\"\r\n\r\n--in"
            + std::to_string(i) + "\r\n\r\nleaf\r\n--in" + std::to_string(i) + "--\r\n";
    wide += "--w--\r\n";
    // Each "--inN--" line takes the depth from 2 back to 1. If closed multiparts still counted,
    // the third inner one would reach 4 and fail.
    EXPECT_EQ(Mime::Message::Load(wide, shallow)->ShapeFound(), Mime::Shape::Fits) << "depth 2 at most";
    Mime::Limits few;
    few.maxParts = 5;
    // The sixth leaf gives 6 > 5.
    EXPECT_EQ(Mime::Message::Load(wide, few)->ShapeFound(), Mime::Shape::TooManyParts);
    EXPECT_EQ(Mime::Message::Load(wide)->LeafParts().size(), 6u);

    Mime::Limits small;
    // kNested is longer than 10 bytes, so loading stops before the scan and keeps the bytes for
    // Store.
    small.maxSize = 10;
    auto big = Mime::Message::Load(kNested, small);
    EXPECT_FALSE(big->Parsed());
    EXPECT_TRUE(big->LeafParts().empty());
    EXPECT_EQ(big->Store(), kNested);
}

}  // namespace
