/*
 * Encodes form bodies and supplies the client that fails each post before returning it, so a
 * caller sees a finished request without polling.
 */
#include "platform/WebClient.h"

namespace trainer {

std::string percentEncode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  // Unsigned, so that bytes above 127 shift to a valid index into `hex`: 0xE9 becomes "%E9", and
  // each UTF-8 byte is escaped separately.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

std::string encodeForm(const FormFields& fields) {
  std::string body;
  for (const auto& [key, value] : fields) {
    if (!body.empty()) body.push_back('&');
    body += percentEncode(key);
    body.push_back('=');
    body += percentEncode(value);
  }
  return body;
}

std::shared_ptr<WebRequest> OfflineWebClient::postForm(const std::string&, const std::string&) {
  auto r = std::make_shared<WebRequest>();
  r->finish(0, "no network in this run");
  return r;
}

}  // namespace trainer
