#include "encoding/dkim_signer.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "base/errors.h"
#include "encoding/base64.h"
#include "util/stream.h"

namespace quillpost {
namespace {

std::string Hex(const platform::Sha256Digest& digest) {
    std::string text;
    for (unsigned char byte : digest) {
        text += "0123456789abcdef"[byte >> 4];
        text += "0123456789abcdef"[byte & 15];
    }
    return text;
}

platform::Sha256Digest Sha(std::string_view text) {
    auto sha = platform::Sha256::Create();
    sha->Update(text.data(), text.size());
    return sha->Finish();
}

std::string Pem(const char* name) {
    return ReadWholeFile(std::string(QP_TEST_DATA_DIR) + "/dkim/" + name);
}

// The relaxed body rule, checked for every cut of the input into two
// pieces: state carried across a piece (a CR, blanks, empty lines) must not
// change the hash.
TEST(RelaxedBodyHash, CanonicalisesAcrossEveryCut) {
    struct Case {
        std::string in, canonical;
    } cases[] = {
        {"", ""},
        {"\r\n\r\n", ""},
        {"tail", "tail\r\n"},
        {"a  b \t\r\n", "a b\r\n"},
        {" \t lead\r\n", " lead\r\n"},
        {"a\r\n\r\n \r\nb", "a\r\n\r\n\r\nb\r\n"},
        {"x \r\n \t\r\n\r\n", "x\r\n"},
        {"a\rb \r\r\n", "a\rb \r\r\n"},  // a CR without LF is text
        {"a\r", "a\r\r\n"},
        {"a\nb\r\n", "a\nb\r\n"},  // so is a lone LF
        {"\r\n\r\nmid\r\n\r\n", "\r\n\r\nmid\r\n"},
    };
    for (const Case& c : cases) {
        for (std::size_t cut = 0; cut <= c.in.size(); ++cut) {
            SCOPED_TRACE(testing::Message() << '"' << c.in << "\" cut at " << cut);
            TRelaxedBodyHash body;
            body.Update(c.in.data(), cut);
            body.Update(c.in.data() + cut, c.in.size() - cut);
            EXPECT_EQ(Hex(body.Finish()), Hex(Sha(c.canonical)));
        }
    }
}

TEST(RelaxedHeaderField, UnfoldsAndSqueezesBlanks) {
    struct Case {
        const char* field;
        const char* canonical;
    } cases[] = {
        {"Subject:  Hello   World \t", "subject:Hello World"},
        {"From:     Ann Lee <a@b>", "from:Ann Lee <a@b>"},
        {"To:       Bob <b@o>,\r\n          \"J\" <j@n>", "to:Bob <b@o>, \"J\" <j@n>"},
        {"X-A \t:v", "x-a:v"},
        {"Empty:", "empty:"},
        {"DKIM-Signature: h=From:\r\n To", "dkim-signature:h=From: To"},
    };
    for (const Case& c : cases) EXPECT_EQ(RelaxedHeaderField(c.field), c.canonical);
}

std::string TagOf(const std::string& field, const std::string& tag) {
    std::smatch m;
    const std::regex re("[; ]" + tag + "=([^;]*)");
    return std::regex_search(field, m, re) ? m[1].str() : "";
}

// Which fields the signature lists, for the usual set and a caller's own.
TEST(DkimSigner, ListsEachFieldAsOftenAsItOccursAndFromAndSubjectOnceMore) {
    const std::string text =
        "From: a@example.com\r\nTo: b@example.org\r\nX-Own: 1\r\nTo: c@example.org\r\n"
        "Date: x\r\nmime-version: 1.0\r\n\r\n.. body\r\n";
    struct Case {
        StringVector headers;
        const char* list;
    } cases[] = {
        {{}, "From:From:Subject:Date:To:To:MIME-Version"},
        {{"from", "x-own", "X-OWN", "Subject"}, "from:from:x-own:Subject"},
    };
    for (const Case& c : cases) {
        TMemoryStream stream;
        stream.Assign(text);
        // RSA signs on every platform (Windows has no Ed25519).
        TDkimSigner signer({"example.com", "s1", c.headers, 1700000000}, Pem("rsa1024.pem"));
        const std::vector<std::string> lines = signer.Sign(stream, 0);
        std::string field;
        for (const std::string& line : lines) {
            EXPECT_LE(line.size(), 78u) << line;
            EXPECT_TRUE(field.empty() || line[0] == ' ') << line;
            field += line;
        }
        EXPECT_EQ(stream.Position(), static_cast<std::int64_t>(text.size()));
        EXPECT_EQ(field.rfind("DKIM-Signature: v=1; a=rsa-sha256; c=relaxed/relaxed;", 0), 0u);
        std::string list = TagOf(field, "h");
        std::erase(list, ' ');
        EXPECT_EQ(list, c.list);
        EXPECT_EQ(TagOf(field, "t"), "1700000000");
        EXPECT_EQ(TagOf(field, "d"), "example.com");
        // The body hash covers the text without the doubled period.
        const platform::Sha256Digest bh = Sha(". body\r\n");
        EXPECT_EQ(TagOf(field, "bh"),
                  EncodeBase64({reinterpret_cast<const char*>(bh.data()), bh.size()}));
    }
}

TEST(DkimSigner, RefusesKeysThatCannotSign) {
    struct Case {
        std::string pem;
        const char* cause;
    } cases[] = {
        {"", "DKIM: the key cannot be used"},
        {"-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n",
         "DKIM: the key cannot be used"},
    };
    for (const Case& c : cases) {
        try {
            TDkimSigner signer({"example.com", "s", {}, 0}, c.pem);
            ADD_FAILURE() << "taken: " << c.pem;
        } catch (const EMessageError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.cause, 0), 0u) << e.what();
        }
    }
    // Both PEM forms of an RSA key are read.
    for (const char* name : {"rsa1024.pem", "rsa1024_pkcs1.pem"}) {
        TDkimSigner signer({"example.com", "s", {}, 0}, Pem(name));
        EXPECT_STREQ(signer.Algorithm(), "rsa-sha256");
    }
}

}  // namespace
}  // namespace quillpost
