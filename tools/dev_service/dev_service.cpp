#include "dev_service.h"

#include <httplib.h>
#include <sys/socket.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "html_text.h"
#include "page_files.h"

namespace tandemo_helper::dev_service {
namespace {

constexpr std::string_view kHtml = "text/html; charset=utf-8";
constexpr std::string_view kSessionCookie = "tandemo_dev_session";
constexpr size_t kMaxNameLength = 80;

std::optional<std::string> read_release_file(const std::filesystem::path& folder,
                                             const std::string& name) {
  const std::filesystem::path path = folder / name;
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error))
    return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string_view page(std::string_view key) {
  for (const auto& file : generated::dev_service_pages()) {
    if (file.key == key) {
      return {reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()};
    }
  }
  throw std::logic_error("page not embedded: " + std::string(key));
}

void send_html(httplib::Response& res, int status, const std::string& body) {
  res.status = status;
  // The pages change with every build of the service; a cached copy only confuses.
  res.set_header("Cache-Control", "no-store");
  res.set_content(body, std::string(kHtml));
}

void send_problem(httplib::Response& res, std::string_view title, std::string_view message) {
  send_html(res, 400,
            fill_template(page("auth_problem.html"),
                          {{"TITLE", html_escape(title)}, {"MESSAGE", html_escape(message)}}));
}

std::string display_name(std::string text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos)
    return "Dev User";
  text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
  if (text.size() > kMaxNameLength) {
    text.resize(kMaxNameLength);
    // Do not leave half of a multi-byte character at the end.
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) {
      text.pop_back();
    }
    if (!text.empty() && (static_cast<unsigned char>(text.back()) & 0x80))
      text.pop_back();
  }
  return text;
}

std::string cookie_value(const httplib::Request& req, std::string_view name) {
  const std::string header = req.get_header_value("Cookie");
  size_t at = 0;
  while (at < header.size()) {
    size_t end = header.find(';', at);
    if (end == std::string::npos)
      end = header.size();
    std::string_view pair(header.data() + at, end - at);
    while (!pair.empty() && pair.front() == ' ')
      pair.remove_prefix(1);
    if (pair.size() > name.size() && pair.substr(0, name.size()) == name &&
        pair[name.size()] == '=') {
      return std::string(pair.substr(name.size() + 1));
    }
    at = end + 1;
  }
  return {};
}

}  // namespace

DevService::DevService(PageLoadedHook on_page_loaded,
                       std::optional<std::filesystem::path> release_dir)
    : on_page_loaded_(std::move(on_page_loaded)), release_dir_(std::move(release_dir)) {}

void DevService::use_port_rules(httplib::Server& server) {
  server.set_socket_options([](socket_t socket) {
    int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
}

void DevService::mount(httplib::Server& server) {
  server.Get("/",
             [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/chat"); });

  server.Get("/chat", [](const httplib::Request&, httplib::Response& res) {
    send_html(res, 200, std::string(page("chat.html")));
  });

  // The look shared by the sign-in pages.
  server.Get("/auth/style.css", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(page("auth.css")), "text/css; charset=utf-8");
  });

  // The helper opens this in the system browser with its PKCE challenge in "desktop".
  server.Get("/auth/google", [](const httplib::Request& req, httplib::Response& res) {
    const std::string challenge = req.get_param_value("desktop");
    if (!is_pkce_challenge(challenge)) {
      send_problem(res, "This is not a desktop sign-in request",
                   "The query needs \"desktop\" with the helper's challenge: 43 URL-safe base64 "
                   "characters. Start the sign-in from the playground's Google sign-in button.");
      return;
    }
    send_html(res, 200,
              fill_template(page("auth_google.html"), {{"CHALLENGE", html_escape(challenge)}}));
  });

  // "Signing in" issues a ticket and hands the browser the deep link back to the helper.
  server.Post("/auth/google", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string name = display_name(req.get_param_value("name"));
    auto ticket = desk_.issue_ticket(req.get_param_value("desktop"), name);
    if (!ticket) {
      send_problem(res, "Sign-in refused", ticket.error().message);
      return;
    }
    const std::string link = "tandemo://login?ticket=" + *ticket;
    send_html(res, 200,
              fill_template(page("auth_google_done.html"),
                            {{"NAME", html_escape(name)}, {"LINK", html_escape(link)}}));
  });

  // The helper loads this in its main window with the ticket and its verifier.
  server.Get("/auth/desktop", [this](const httplib::Request& req, httplib::Response& res) {
    auto name = desk_.redeem(req.get_param_value("ticket"), req.get_param_value("verifier"));
    if (!name) {
      send_problem(res, "Sign-in failed", name.error().message);
      return;
    }
    const std::string session = desk_.open_session(*name);
    res.set_header("Set-Cookie", std::string(kSessionCookie) + "=" + session +
                                     "; Path=/; HttpOnly; SameSite=Lax");
    send_html(res, 200, fill_template(page("auth_desktop.html"), {{"NAME", html_escape(*name)}}));
  });

  server.Get("/dev/whoami", [this](const httplib::Request& req, httplib::Response& res) {
    auto name = desk_.session_name(cookie_value(req, kSessionCookie));
    nlohmann::json body = {{"name", name ? nlohmann::json(*name) : nlohmann::json(nullptr)}};
    res.set_header("Cache-Control", "no-store");
    res.set_content(body.dump(), "application/json");
  });

  // Without a release folder no update is on offer, and a helper pointed here stays quiet.
  server.Get("/downloads/latest.json", [this](const httplib::Request&, httplib::Response& res) {
    auto manifest = release_dir_ ? read_release_file(*release_dir_, "latest.json") : std::nullopt;
    if (!manifest) {
      res.status = 204;
      return;
    }
    res.set_header("Cache-Control", "no-store");
    res.set_content(*manifest, "application/json");
  });
  // The release's package and signature. Only plain names of files in the folder itself.
  server.Get(R"(/downloads/([A-Za-z0-9][A-Za-z0-9._+~-]*))",
             [this](const httplib::Request& req, httplib::Response& res) {
               auto bytes = release_dir_ ? read_release_file(*release_dir_, req.matches[1].str())
                                         : std::nullopt;
               if (!bytes) {
                 res.status = 404;
                 return;
               }
               res.set_content(*bytes, "application/octet-stream");
             });

  server.Post("/bench/loaded", [this](const httplib::Request& req, httplib::Response& res) {
    if (on_page_loaded_)
      on_page_loaded_(req.get_param_value("page"));
    res.status = 204;
  });

  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty()) {
      res.set_content(res.status == 404 ? std::string("Not found\n")
                                        : "Error " + std::to_string(res.status) + "\n",
                      "text/plain; charset=utf-8");
    }
  });
}

}  // namespace tandemo_helper::dev_service
