// The platform's side of request signing: reading a posted form and checking
// the "sign" it carries.
//
// A request is signed over all its parameters except "sign", plus "url" (the
// address the client posted to), sorted by name byte-wise and joined as
// "name=value&..." with the values raw; the signing key is the upper-case
// hex MD5 of the account's password, appended to that text, and "sign" is the
// upper-case hex MD5 of the whole. This is written from those rules alone,
// not from the client's code, so the two check each other.
//
// Threads: any (pure functions).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace sandbox {

using FormParams = std::vector<std::pair<std::string, std::string>>;

// Decodes an application/x-www-form-urlencoded body ("+" is a space, "%XX"
// one byte; a malformed escape stays as it is) into pairs in body order.
FormParams DecodeForm(const std::string& body);

// The value of `name` in `params`; "" when absent.
std::string FormValue(const FormParams& params, const std::string& name);

// Upper-case hexadecimal MD5 of `bytes`.
std::string UpperMd5(const std::string& bytes);

// The "sign" a request with `params` posted to `url` by an account with
// `password` must carry. "" when a parameter name repeats or "url" was sent
// (such a request cannot be checked and is refused).
std::string ExpectedSign(const FormParams& params, const std::string& url,
                         const std::string& password);

}  // namespace sandbox
