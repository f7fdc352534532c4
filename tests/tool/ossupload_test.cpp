// The signed PUT to object storage: signature, Content-MD5, date, URL and
// error reply parsing, and whole uploads to a stand-in service on loopback
// (127.0.11.10 - 127.0.11.29).
#include "tool/ossupload.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "support/crashossserver.h"
#include "support/sandbox.h"

namespace pos {
namespace {

using test::CrashOssServer;

// Known answers computed with the OpenSSL command line, e.g.
//   printf 'PUT\n...' | openssl dgst -sha1 -hmac SECRET -binary | base64
TEST(ossupload, AuthorizationIsBase64OfHmacSha1OverTheCanonicalRequest) {
  // With x-oss-* headers, as in the service's documentation of the scheme.
  EXPECT_EQ(OssAuthorization("44CF9590006BF252F707", "OtxrzxIsfpFjA7SwPzILwy8Bw21TLhquhboDYROV",
                             "PUT", "eB5eJF1ptWaXm4bijSPyxw==", "text/html",
                             "Thu, 17 Nov 2005 18:49:58 GMT",
                             "x-oss-magic:abracadabra\nx-oss-meta-author:foo@example.com\n",
                             "/oss-example/nelson"),
            "OSS 44CF9590006BF252F707:8HQ6ejfvfwbs/JyzhzA/ElF4fx8=");
  // A dump's put: the raw key with its blank and colons is signed.
  EXPECT_EQ(OssAuthorization("LTAItestcrash001", "abcdefghijklmnopqrstuvwxyz0123", "PUT",
                             "K2BD9dtOKOiVdLelOEOmjw==", "application/octet-stream",
                             "Mon, 07 Dec 2026 05:10:30 GMT", "",
                             "/morvanto-windows-pos/1.0.0/2026-12-7 05:10:30.dmp"),
            "OSS LTAItestcrash001:nNCSKgtYUPxyHv6w6RkDxTBsgAM=");
}

// Content-MD5 is the base64 of the body's MD5 digest; an empty body still has one. The second
// value is the one signed in the dump's authorization case above.
TEST(ossupload, ContentMd5AndDate) {
  EXPECT_EQ(OssContentMd5(""), "1B2M2Y8AsgTpgAmY7PhCfg==");
  EXPECT_EQ(OssContentMd5("dump body\n"), "K2BD9dtOKOiVdLelOEOmjw==");

  // The argument is seconds since the Unix epoch, rendered in the fixed-width GMT form of the Date
  // header; 951782400 checks the leap day of 2000.
  EXPECT_EQ(OssHttpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(OssHttpDate(1448180198), "Sun, 22 Nov 2015 08:16:38 GMT");
  EXPECT_EQ(OssHttpDate(951782400), "Tue, 29 Feb 2000 00:00:00 GMT");
}

// A host name gets the bucket prepended as a subdomain; an IP address keeps the host and puts the
// bucket first in the path. A scheme, port and trailing slash in the endpoint are handled as the
// cases show.
TEST(ossupload, ObjectUrlIsVirtualHostedOrPathStyleForAnAddress) {
  const std::string key = "1.0.0/2026-12-7 05:10:30.dmp";
  const struct {
    const char* endpoint;
    const char* url;
  } cases[] = {
      {"oss-cn-hangzhou.aliyuncs.com",
       "https://morvanto-windows-pos.oss-cn-hangzhou.aliyuncs.com/1.0.0/2026-12-7%2005%3A10%3A30.dmp"},
      {"https://oss-cn-hangzhou.aliyuncs.com/",
       "https://morvanto-windows-pos.oss-cn-hangzhou.aliyuncs.com/1.0.0/2026-12-7%2005%3A10%3A30.dmp"},
      {"https://127.0.11.5:8443",
       "https://127.0.11.5:8443/morvanto-windows-pos/1.0.0/2026-12-7%2005%3A10%3A30.dmp"},
      {"127.0.11.5", "https://127.0.11.5/morvanto-windows-pos/1.0.0/2026-12-7%2005%3A10%3A30.dmp"},
      // Never without TLS, never a path after the host, never nothing.
      {"http://127.0.11.5:8080", ""},
      {"https://oss.example.com/prefix", ""},
      {"", ""},
      {"https://", ""},
  };
  // The key's blanks and colons are percent-encoded in the URL, its slashes kept.
  for (const auto& c : cases) {
    EXPECT_EQ(OssObjectUrl(c.endpoint, "morvanto-windows-pos", key), c.url) << c.endpoint;
  }
  // An empty bucket gives no URL at all.
  EXPECT_EQ(OssObjectUrl("oss-cn-hangzhou.aliyuncs.com", "", key), "");
}

// Letters, digits, "-", "_", ".", "~" and "/" pass through; every other byte, UTF-8 bytes
// included, becomes %XX in upper-case hex, and "%" itself becomes %25.
TEST(ossupload, KeyEncodingKeepsSlashesAndUnreservedCharacters) {
  EXPECT_EQ(OssEncodeKey("/2026-12-7 05:10:30.dmp"), "/2026-12-7%2005%3A10%3A30.dmp");
  EXPECT_EQ(OssEncodeKey("a-b_c.d~e/F9"), "a-b_c.d~e/F9");
  EXPECT_EQ(OssEncodeKey("版本+&?#%"), "%E7%89%88%E6%9C%AC%2B%26%3F%23%25");
}

// The Code, Message and RequestId elements of the XML error body are read, and &amp;, &lt; and
// &gt; turned back into their characters.
TEST(ossupload, ErrorReplyFieldsAreReadAndUnescaped) {
  const OssError full = ParseOssError(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error>\n"
      "  <Code>AccessDenied</Code>\n"
      "  <Message>You &amp; your key &lt;LTAI&gt; have no right to access this bucket.</Message>\n"
      "  <RequestId>5C3D9175B6FC201293AD****</RequestId>\n"
      "  <HostId>morvanto-windows-pos.oss-cn-hangzhou.aliyuncs.com</HostId>\n</Error>\n");
  EXPECT_EQ(full.code, "AccessDenied");
  EXPECT_EQ(full.message, "You & your key <LTAI> have no right to access this bucket.");
  EXPECT_EQ(full.request_id, "5C3D9175B6FC201293AD****");

  // Elements that are absent leave their fields empty rather than failing.
  const OssError partial = ParseOssError("<Error><Code>NoSuchBucket</Code></Error>");
  EXPECT_EQ(partial.code, "NoSuchBucket");
  EXPECT_EQ(partial.message, "");
  EXPECT_EQ(partial.request_id, "");

  // A body that is not an OSS error document yields empty fields, so callers need another source
  // for what went wrong.
  const OssError none = ParseOssError("<html><body>502 Bad Gateway</body></html>");
  EXPECT_EQ(none.code, "");
  EXPECT_EQ(none.message, "");
}

// --- whole uploads ---

class OssPutTest : public test::ProgramDirTest {
 protected:
  OssLocation Location(const CrashOssServer& server, const std::string& secret) const {
    OssLocation where;
    where.endpoint = server.Endpoint();
    where.bucket = "morvanto-windows-pos";
    where.access_key_id = "LTAItestcrash001";
    where.access_key_secret = secret;
    where.ca_file = server.CaFile();
    return where;
  }
  // Writes the file inside the test's program directory and returns its full path for the upload
  // call.
  std::string MakeFile(const std::string& name, const std::string& content) const {
    test::WriteFile(Path(name), content);
    return Path(name);
  }
};

// Suites are named after the file, so "ctest -R ossupload" selects them.
using ossuploadput = OssPutTest;

const char* const kSecret = "abcdefghijklmnopqrstuvwxyz0123";

TEST_F(ossuploadput, PutsTheWholeFileSignedUnderTheKey) {
  CrashOssServer server(Path("oss"), "127.0.11.10", "morvanto-windows-pos", "LTAItestcrash001",
                        kSecret);
  ASSERT_TRUE(server.Start());
  std::string content = "MORVANTO-POS CRASH DUMP 1\n";
  // All 256 byte values, zero included, show the body goes out as binary and is not cut at a zero
  // byte.
  for (int i = 0; i < 256; ++i) content += static_cast<char>(i);  // every byte value
  const std::string file = MakeFile("dump/2026-12-07-05-10-30.dmp", content);

  OssError error;
  ASSERT_TRUE(OssPutObjectFromFile(Location(server, kSecret), "1.0.0/2026-12-7 05:10:30.dmp", file,
                                   &error))
      << error.code << " " << error.message;

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const test::OssRequest& r = requests[0];
  EXPECT_EQ(r.method, "PUT");
  // Path style because the endpoint is an address; the key is encoded as OssEncodeKey does, and
  // the server decodes it back to the raw key.
  EXPECT_EQ(r.target, "/morvanto-windows-pos/1.0.0/2026-12-7%2005%3A10%3A30.dmp");
  EXPECT_EQ(r.bucket, "morvanto-windows-pos");
  EXPECT_EQ(r.key, "1.0.0/2026-12-7 05:10:30.dmp");
  EXPECT_EQ(r.body, content);
  EXPECT_TRUE(r.signature_ok) << r.Header("authorization");
  EXPECT_TRUE(r.md5_ok);
  EXPECT_EQ(r.Header("content-type"), "application/octet-stream");
  EXPECT_EQ(r.Header("content-length"), std::to_string(content.size()));
  EXPECT_EQ(r.Header("authorization").rfind("OSS LTAItestcrash001:", 0), 0u);
  // Only the length and suffix are checked, since the date is the time of the run; the format has
  // a fixed width because the day is always two digits.
  EXPECT_EQ(r.Header("date").size(), std::string("Mon, 07 Dec 2026 05:10:30 GMT").size());
  EXPECT_EQ(r.Header("date").substr(r.Header("date").size() - 4), " GMT");
}

TEST_F(ossuploadput, ServiceErrorReplyFillsTheError) {
  CrashOssServer server(Path("oss"), "127.0.11.11", "morvanto-windows-pos", "LTAItestcrash001",
                        kSecret);
  ASSERT_TRUE(server.Start());
  const std::string file = MakeFile("a.dmp", "dump body\n");

  OssError error;
  EXPECT_FALSE(OssPutObjectFromFile(Location(server, "not-the-secret"), "k.dmp", file, &error));
  // The wrong secret makes the server answer with an XML error, whose fields land in error.
  EXPECT_EQ(error.code, "SignatureDoesNotMatch");
  EXPECT_EQ(error.message,
            "The request signature we calculated does not match the signature you provided.");
  EXPECT_EQ(error.request_id, "5F1A2B3C4D5E6F7A8B9C0D1E");
  EXPECT_EQ(server.Requests().size(), 1u);  // one attempt, no retry

  // A reply without an XML body: the status, and the request id header.
  server.Answer({502, "", "REQ-502"});
  EXPECT_FALSE(OssPutObjectFromFile(Location(server, kSecret), "k.dmp", file, &error));
  EXPECT_EQ(error.code, "");
  EXPECT_EQ(error.message, "HTTP 502");
  EXPECT_EQ(error.request_id, "REQ-502");
}

// An address and port where nothing listens: bound once to learn a free
// port, then closed, so a connection is refused.
int ClosedPort(const char* ip) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  inet_pton(AF_INET, ip, &addr.sin_addr);
  // Port 0 lets the kernel pick a free port, which getsockname then reads back.
  addr.sin_port = 0;
  socklen_t length = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    close(fd);
    return -1;
  }
  close(fd);
  // The socket is closed before returning, so nothing listens on the port; ntohs turns it into
  // host byte order.
  return ntohs(addr.sin_port);
}

// No server runs here, so libcurl's error number is appended to "ClientError:" and the message
// names the address.
TEST_F(ossuploadput, RefusedConnectionIsAClientErrorWithCurlsNumber) {
  const int port = ClosedPort("127.0.11.12");
  ASSERT_GT(port, 0);
  OssLocation where;
  where.endpoint = "https://127.0.11.12:" + std::to_string(port);
  where.bucket = "morvanto-windows-pos";
  OssError error;
  EXPECT_FALSE(OssPutObjectFromFile(where, "k.dmp", MakeFile("a.dmp", "x"), &error));
  EXPECT_EQ(error.code, "ClientError:7");  // CURLE_COULDNT_CONNECT
  EXPECT_NE(error.message.find("127.0.11.12"), std::string::npos) << error.message;
  EXPECT_EQ(error.request_id, "");
}

TEST_F(ossuploadput, ServerOutsideTheTrustedCasIsRefused) {
  CrashOssServer server(Path("oss"), "127.0.11.13", "morvanto-windows-pos", "LTAItestcrash001",
                        kSecret);
  ASSERT_TRUE(server.Start());
  OssLocation where = Location(server, kSecret);
  where.ca_file.clear();  // only the system store: the test CA is unknown there
  OssError error;
  EXPECT_FALSE(OssPutObjectFromFile(where, "k.dmp", MakeFile("a.dmp", "x"), &error));
  EXPECT_EQ(error.code, "ClientError:60");  // CURLE_PEER_FAILED_VERIFICATION
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(ossuploadput, MissingOrSpecialFileIsNotSent) {
  CrashOssServer server(Path("oss"), "127.0.11.14", "morvanto-windows-pos", "LTAItestcrash001",
                        kSecret);
  ASSERT_TRUE(server.Start());
  const OssLocation where = Location(server, kSecret);
  OssError error;
  // A missing file fails before any connection, and the message names the file.
  EXPECT_FALSE(OssPutObjectFromFile(where, "k.dmp", Path("dump/none.dmp"), &error));
  EXPECT_EQ(error.code, "ClientError:file");
  EXPECT_NE(error.message.find("none.dmp"), std::string::npos);

  // A device never ends: it must not be read as a body.
  EXPECT_FALSE(OssPutObjectFromFile(where, "k.dmp", "/dev/zero", &error));
  EXPECT_EQ(error.code, "ClientError:file");
  EXPECT_EQ(error.message, "not a regular file: /dev/zero");
  EXPECT_TRUE(server.Requests().empty());
}

// A plain-HTTP endpoint is rejected before any connection is tried, and the message repeats the
// endpoint.
TEST_F(ossuploadput, UnusableEndpointSendsNothing) {
  OssLocation where;
  where.endpoint = "http://127.0.11.15:80";
  where.bucket = "morvanto-windows-pos";
  OssError error;
  EXPECT_FALSE(OssPutObjectFromFile(where, "k.dmp", MakeFile("a.dmp", "x"), &error));
  EXPECT_EQ(error.code, "ClientError:endpoint");
  EXPECT_EQ(error.message, "object storage endpoint is not usable: http://127.0.11.15:80");
}

}  // namespace
}  // namespace pos
