/*
 * Sends one blocking POST through libcurl's easy interface and gathers status, body and error text
 * in one answer. Each call has its own handle, header list and error buffer; the library's global
 * setup runs once, on the first call.
 */
#include "native/HttpPost.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

namespace trainer::native {

namespace {

constexpr std::size_t kMaxBody = 64 * 1024;

// Returns the full n even when bytes are dropped, because libcurl aborts the transfer on a smaller
// count. With 65,000 bytes held, a piece of 1,000 adds 536 and the rest is discarded.
std::size_t keep(char* data, std::size_t size, std::size_t count, void* out) {
  auto& body = *static_cast<std::string*>(out);
  const std::size_t n = size * count;
  body.append(data, std::min(n, kMaxBody - std::min(kMaxBody, body.size())));
  return n;
}

}  // namespace

HttpPostAnswer httpPost(const std::string& url, std::string_view body,
                        const std::vector<std::string>& headers, const HttpPostOptions& options) {
  static std::once_flag globalInit;
  std::call_once(globalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  HttpPostAnswer answer;
  CURL* e = curl_easy_init();
  if (!e) {
    answer.error = "the network library could not start a request";
    return answer;
  }
  // A header name with nothing after the colon removes libcurl's own "Expect: 100-continue", and
  // with it the pause for the server's go-ahead.
  curl_slist* list = curl_slist_append(nullptr, "Expect:");
  for (const std::string& h : headers)
    if (list) list = curl_slist_append(list, h.c_str());
  char errors[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_POST, 1L);
  // The size is given explicitly because a string_view need not end in a null byte. libcurl does
  // not copy the data, so body must stay valid until the transfer ends.
  curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count()));
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(options.totalTimeout.count()));
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, keep);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errors);
  const CURLcode rc = list ? curl_easy_perform(e) : CURLE_OUT_OF_MEMORY;
  // An HTTP error such as 500 is still CURLE_OK: status holds it and error stays empty.
  if (rc == CURLE_OK)
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &answer.status);
  else
    answer.error = errors[0] ? errors : curl_easy_strerror(rc);
  curl_slist_free_all(list);
  curl_easy_cleanup(e);
  return answer;
}

}  // namespace trainer::native
