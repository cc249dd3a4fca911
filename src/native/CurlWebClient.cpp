/*
 * Sends form posts through libcurl's multi interface, driven by the caller's own loop. postForm
 * sets up a Transfer, adds it to the multi handle and returns a WebRequest at once. poll moves the
 * transfers forward and finishes the requests that have ended, with the HTTP status or with 0 and
 * an error text. Nothing is sent or received outside poll, so it must be called repeatedly; wait
 * only sleeps until there is network activity, and wake ends that sleep early.
 */
#include "native/CurlWebClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>
#include <vector>

namespace trainer {

namespace {

constexpr long kMaxRedirects = 5;

// Reporting the full size tells libcurl the data was taken; a smaller number would abort the
// transfer.
std::size_t discardBody(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// What one request needs while libcurl works on it. It is held by unique_ptr so that its address
// stays the same when the vector grows: libcurl keeps pointers to the error buffer, the body and
// the Transfer itself.
struct Transfer {
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::string body;  // the library reads it in place while the transfer runs
  std::shared_ptr<WebRequest> request;
  char errors[CURL_ERROR_SIZE] = {};

  ~Transfer() {
    // The easy handle goes first because it still refers to the header list.
    if (easy) curl_easy_cleanup(easy);
    if (headers) curl_slist_free_all(headers);
  }
};

}  // namespace

struct CurlWebClient::Impl {
  Options options;
  LogFn log;
  CURLM* multi = nullptr;
  std::vector<std::unique_ptr<Transfer>> transfers;

  void note(std::string_view line) const {
    if (log) log(line);
  }
};

CurlWebClient::CurlWebClient(Options options, LogFn log) : impl_(std::make_unique<Impl>()) {
  static std::once_flag globalInit;
  // libcurl's global set-up has to come before its other calls; call_once keeps it to one run
  // however many clients are created.
  std::call_once(globalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  impl_->options = options;
  impl_->log = std::move(log);
  impl_->multi = curl_multi_init();
  if (!impl_->multi) impl_->note("Web requests are unavailable: the network library could not start");
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (!(info->features & CURL_VERSION_ASYNCHDNS))
    impl_->note(
        "Web requests: this network library looks names up synchronously; a lookup may hold up a frame");
}

CurlWebClient::~CurlWebClient() {
  for (auto& t : impl_->transfers) {
    // An easy handle must leave the multi handle before it is cleaned up. Each pending request is
    // finished with status 0, so its holder is not left waiting.
    curl_multi_remove_handle(impl_->multi, t->easy);
    t->request->finish(0, "cancelled: the web client was closed");
  }
  impl_->transfers.clear();
  if (impl_->multi) curl_multi_cleanup(impl_->multi);
}

std::shared_ptr<WebRequest> CurlWebClient::postForm(const std::string& url, const std::string& body) {
  auto request = std::make_shared<WebRequest>();
  if (url.empty()) {
    impl_->note("no upload endpoint set");
    request->finish(0, "no upload endpoint set");
    return request;
  }
  auto t = std::make_unique<Transfer>();
  // Without a multi handle no easy handle is made, so both failures end in the check below.
  t->easy = impl_->multi ? curl_easy_init() : nullptr;
  if (!t->easy) {
    request->finish(0, "the network library could not start a request");
    return request;
  }
  t->body = body;
  t->request = request;
  // Spell out the content type, and drop "Expect: 100-continue", which would hold larger
  // bodies back for a second waiting on the server.
  t->headers = curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
  if (t->headers) t->headers = curl_slist_append(t->headers, "Expect:");

  CURL* e = t->easy;
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed as a browser follows them: after 301, 302 or 303 the POST becomes a
  // GET of the new address, and the last answer's status decides. A secure endpoint is never
  // left for plain http.
  std::string scheme = url.substr(0, url.find(':'));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The scheme was lowered first, so an address that begins with HTTPS in capitals counts as
  // secure too.
  const bool secure = scheme == "https";
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  curl_easy_setopt(e, CURLOPT_POST, 1L);
  // The explicit size lets the body contain zero bytes; without it libcurl would measure the body
  // as a C string.
  curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->body.size()));
  curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->body.data());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 makes libcurl require that the certificate matches the host name.
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, impl_->options.connectTimeoutMs);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, impl_->options.totalTimeoutMs);
  // Time-outs must not use signals: the frame thread is not the only thread in the process.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, discardBody);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errors);
  // Lets poll get from the easy handle in a finished message back to its Transfer.
  curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());

  // On failure t still owns the handle and the headers, and returning frees them. Only an added
  // transfer moves into the list.
  if (!t->headers || curl_multi_add_handle(impl_->multi, e) != CURLM_OK) {
    request->finish(0, "the network library could not start a request");
    return request;
  }
  impl_->transfers.push_back(std::move(t));
  return request;
}

void CurlWebClient::poll() {
  if (impl_->transfers.empty()) return;
  int running = 0;
  // Does the work that is possible now and returns without waiting for the network.
  curl_multi_perform(impl_->multi, &running);
  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(impl_->multi, &queued)) {
    if (msg->msg != CURLMSG_DONE) continue;
    // The handle and result are copied out first, because msg is no longer valid once the handle
    // is removed from the multi handle.
    CURL* easy = msg->easy_handle;
    const CURLcode result = msg->data.result;
    Transfer* t = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &t);
    if (result == CURLE_OK) {
      long status = 0;
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
      // Any completed exchange ends here with the server's own status, 404 or 500 included; status
      // 0 is kept for transfers that failed.
      t->request->finish(status, "");
    } else {
      // The buffer holds the more detailed text if libcurl wrote one; otherwise the general text
      // for the result code is used.
      t->request->finish(0, t->errors[0] ? t->errors : curl_easy_strerror(result));
    }
    curl_multi_remove_handle(impl_->multi, easy);
    auto& all = impl_->transfers;
    // Erasing destroys the Transfer and its easy handle, so it has to follow both finish and the
    // removal above.
    all.erase(std::remove_if(all.begin(), all.end(), [t](const auto& p) { return p.get() == t; }), all.end());
  }
}

void CurlWebClient::wait(double seconds) {
  // Written as a negation so that NaN is turned away along with zero and negative times.
  if (!impl_->multi || !(seconds > 0)) return;
  const double ms = std::min(seconds * 1000.0, 60'000.0);
  // Rounding up keeps a short wait from becoming none: 0.0004 s is 0.4 ms and waits 1 ms. The cap
  // above limits one call to a minute.
  curl_multi_poll(impl_->multi, nullptr, 0, static_cast<int>(std::ceil(ms)), nullptr);
}

void CurlWebClient::wake() {
  // libcurl allows this call from another thread while wait is blocked in curl_multi_poll.
  if (impl_->multi) curl_multi_wakeup(impl_->multi);
}

// Counts the transfers that poll has not yet finished and erased.
std::size_t CurlWebClient::activeCount() const { return impl_->transfers.size(); }

}  // namespace trainer
