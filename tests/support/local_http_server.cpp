/*
 * Serves canned responses by path from a background thread, over TLS or plain HTTP depending on
 * the constructor. Both constructors pick the server and scheme, then start() installs one GET
 * handler, binds a loopback port and launches the listening thread. The handler and the test's
 * calls meet in State under its mutex: set() fills the response table, and the handler reads it
 * and leaves the request headers for the two header queries. The destructor stops the server
 * before joining the thread.
 */
#include <httplib.h>

#include <chrono>
#include <mutex>
#include <stdexcept>

#include "update_fixtures.h"

namespace tandemo_helper::test {

struct LocalHttpServer::State {
  std::unique_ptr<httplib::Server> server;
  std::string scheme;
  std::mutex mutex;
  std::map<std::string, CannedResponse> responses;
  httplib::Headers last_headers;
};

LocalHttpServer::LocalHttpServer(const TestCertificates& certificates)
    : state_(std::make_unique<State>()) {
  state_->server = std::make_unique<httplib::SSLServer>(certificates.server_cert.c_str(),
                                                        certificates.server_key.c_str());
  state_->scheme = "https";
  if (!state_->server->is_valid())
    throw std::runtime_error("the test HTTPS server has no certificate");
  start();
}

LocalHttpServer::LocalHttpServer() : state_(std::make_unique<State>()) {
  state_->server = std::make_unique<httplib::Server>();
  state_->scheme = "http";
  start();
}

void LocalHttpServer::start() {
  // The handler and the thread hold this raw pointer; it stays valid because State lives on the
  // heap and the destructor joins the thread before state_ is released.
  State* state = state_.get();
  state_->server->Get(".*", [state](const httplib::Request& request, httplib::Response& response) {
    std::chrono::milliseconds silence{0};
    {
      std::lock_guard lock(state->mutex);
      const auto it = state->responses.find(request.path);
      if (it != state->responses.end())
        silence = it->second.silence;
    }
    // Sleeping happens without the lock, so set() and other requests can go on meanwhile. That is
    // why the path is looked up again below: the entry may have been replaced.
    std::this_thread::sleep_for(silence);
    std::lock_guard lock(state->mutex);
    state->last_headers = request.headers;
    const auto it = state->responses.find(request.path);
    if (it == state->responses.end()) {
      response.status = 404;
      response.set_content("no such fixture", "text/plain");
      return;
    }
    response.status = it->second.status;
    if (it->second.truncated) {
      // The provider runs after this handler has returned and dropped the lock, so it needs its
      // own copy of the body. With a 10-byte body, 20 bytes are announced: the call at offset 0
      // writes 10, and the call at offset 10 returns false, which makes httplib abort the
      // transfer.
      const std::string body = it->second.body;
      response.set_content_provider(body.size() * 2, it->second.content_type,
                                    [body](size_t offset, size_t, httplib::DataSink& sink) {
                                      if (offset == 0)
                                        sink.write(body.data(), body.size());
                                      return offset == 0;
                                    });
    } else if (it->second.status != 204) {
      response.set_content(it->second.body, it->second.content_type);
    }
  });
  // Binding before the thread starts means port_ is already known when the constructor returns, so
  // url() can use it.
  port_ = state_->server->bind_to_any_port("127.0.0.1");
  if (port_ <= 0)
    throw std::runtime_error("cannot bind the test HTTP server");
  thread_ = std::thread([state] { state->server->listen_after_bind(); });
  // Requests queue on the bound socket anyway; waiting keeps stop() from racing the start.
  while (!state_->server->is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LocalHttpServer::~LocalHttpServer() {
  state_->server->stop();
  if (thread_.joinable())
    thread_.join();
}

void LocalHttpServer::set(const std::string& path, CannedResponse response) {
  std::lock_guard lock(state_->mutex);
  state_->responses[path] = std::move(response);
}

std::string LocalHttpServer::url(const std::string& path) const {
  return state_->scheme + "://localhost:" + std::to_string(port_) + path;
}

std::string LocalHttpServer::last_header(const std::string& name) const {
  std::lock_guard lock(state_->mutex);
  // httplib compares header names without regard to case. An empty result can mean a missing
  // header or an empty value; last_request_had_header() tells them apart.
  const auto it = state_->last_headers.find(name);
  return it == state_->last_headers.end() ? "" : it->second;
}

bool LocalHttpServer::last_request_had_header(const std::string& name) const {
  std::lock_guard lock(state_->mutex);
  return state_->last_headers.count(name) > 0;
}

}  // namespace tandemo_helper::test
