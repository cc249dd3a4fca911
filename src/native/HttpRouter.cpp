/*
 * Picks one handler for a request by path and method, then calls it. Each route is scored by how
 * closely its path fits, and the best one that also takes the method wins. When paths fit but no
 * method does, the answer is 405 with an Allow header; when no path fits, the fallback runs, or a
 * plain 404 is sent if none is set.
 */
#include "native/HttpRouter.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace trainer::native {

namespace {

bool takesMethod(const std::string& routeMethod, const std::string& method) {
  return routeMethod.empty() || routeMethod == method || (method == "HEAD" && routeMethod == "GET");
}

}  // namespace

void HttpRouter::add(std::string method, std::string path, HttpHandler handler) {
  routes_.push_back({std::move(method), std::move(path), false, std::move(handler)});
}

void HttpRouter::addPrefix(std::string method, std::string prefix, HttpHandler handler) {
  routes_.push_back({std::move(method), std::move(prefix), true, std::move(handler)});
}

void HttpRouter::fallback(HttpHandler handler) { fallback_ = std::move(handler); }

HttpResponse HttpRouter::operator()(const HttpRequest& request) const {
  // How closely a route's path fits: an exact path above every prefix, longer prefixes higher.
  auto fit = [&](const Route& r) -> std::size_t {
    if (!r.prefix) return request.path == r.path ? std::string::npos : 0;
    // The extra 1 keeps an empty prefix, which matches every path, apart from 0, which means no
    // match.
    return request.path.starts_with(r.path) ? r.path.size() + 1 : 0;
  };
  const Route* best = nullptr;
  std::size_t bestFit = 0;
  std::vector<std::string> allowed;
  for (const Route& r : routes_) {
    const std::size_t f = fit(r);
    if (f == 0) continue;
    if (!takesMethod(r.method, request.method)) {
      allowed.push_back(r.method);
      continue;
    }
    // The strict comparison lets the route added first win a tie. An exact route with the wrong
    // method does not hide a prefix route that takes it.
    if (!best || f > bestFit) {
      best = &r;
      bestFit = f;
    }
  }
  if (best) return best->handler(request);
  if (!allowed.empty()) {
    // HEAD is listed because takesMethod() lets GET routes answer it. Sorting puts equal names
    // side by side, which unique() needs to drop repeats.
    if (std::find(allowed.begin(), allowed.end(), "GET") != allowed.end()) allowed.push_back("HEAD");
    std::sort(allowed.begin(), allowed.end());
    allowed.erase(std::unique(allowed.begin(), allowed.end()), allowed.end());
    std::string allow;
    for (const std::string& m : allowed) allow += (allow.empty() ? "" : ", ") + m;
    HttpResponse answer = HttpResponse::text(405, "This address does not take " + request.method + "\n");
    answer.headers.push_back({"Allow", allow});
    return answer;
  }
  if (fallback_) return fallback_(request);
  return HttpResponse::text(404, "Not found\n");
}

}  // namespace trainer::native
