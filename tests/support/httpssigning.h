// The platform's side of request signing, written independently of the
// client: form-body decoding, MD5 and the signature a correctly signed request
// carries. The HTTPS test server checks every request with it, and tests use
// it to compute expected signatures from hand-written signing texts.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace pos::test {

using FormParams = std::vector<std::pair<std::string, std::string>>;

// Upper-case hexadecimal MD5 of `bytes`.
std::string UpperMd5(const std::string& bytes);

// Decodes an application/x-www-form-urlencoded body ("+" is a space, "%XX"
// a byte) into name/value pairs in body order.
FormParams DecodeForm(const std::string& body);

// The "sign" a request with the received `params` must carry when it was
// posted to `url` by an account with `password`: the params without "sign",
// plus "url", sorted by name, joined as "name=value&...", followed by the
// upper-case MD5 of the password, all hashed. "" when a name repeats.
std::string ExpectedSign(const FormParams& params, const std::string& url,
                         const std::string& password);

}  // namespace pos::test
