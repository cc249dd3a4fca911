#pragma once
// Sends each request to the handler of its method and path, so the parts of `trainer serve`
// (the results service's API, the dashboard, the site) each add their own routes.
#include <string>
#include <vector>

#include "native/HttpServer.h"

namespace trainer::native {

class HttpRouter {
 public:
  // `method` "" takes every method; a GET route also takes HEAD (the server sends no body).
  void add(std::string method, std::string path, HttpHandler handler);
  // Every path that begins with `prefix` ("/api/runs/" takes "/api/runs/7").
  void addPrefix(std::string method, std::string prefix, HttpHandler handler);
  // What no route takes; 404 without one.
  void fallback(HttpHandler handler);

  // The route whose path fits most closely (an exact path before any prefix, a longer prefix
  // before a shorter) among those that take the method. A path that has routes, none for the
  // method, is answered 405 with the methods it takes.
  HttpResponse operator()(const HttpRequest& request) const;

 private:
  struct Route {
    std::string method;
    std::string path;
    bool prefix = false;
    HttpHandler handler;
  };
  std::vector<Route> routes_;
  HttpHandler fallback_;
};

}  // namespace trainer::native
