#pragma once
// One HTTP POST that waits for its answer, for a worker thread that has nothing else to do
// meanwhile (the learning record store's sender). Redirects are not followed: a statement sent
// elsewhere would carry the store's credentials with it.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace trainer::native {

struct HttpPostAnswer {
  long status = 0;    // 0: no answer came (the error says why)
  std::string body;   // at most 64 KiB of it
  std::string error;  // the network library's reason, which never holds the request's headers
};

struct HttpPostOptions {
  std::chrono::milliseconds connectTimeout{10'000};
  std::chrono::milliseconds totalTimeout{30'000};
};

// `headers` are "Name: value" lines.
HttpPostAnswer httpPost(const std::string& url, std::string_view body,
                        const std::vector<std::string>& headers, const HttpPostOptions& options = {});

}  // namespace trainer::native
