/*
 * Checks the development service at three depths: the sign-in desk and the HTML helpers by direct
 * calls, the port handling with a raw socket, and the routes through an HTTP client against a
 * server in this process. The servers bind a free loopback port first and then run
 * listen_after_bind on a thread of their own, because that call blocks until stop(). The sign-in
 * tests share one verifier and its challenge: a challenge buys a ticket, and the ticket together
 * with the verifier buys a name or, over HTTP, a session cookie. Expiry is tested by passing time
 * points in, so nothing here sleeps.
 */
#include "dev_service.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "html_text.h"
#include "sign_in_desk.h"

namespace tandemo_helper::dev_service {
namespace {

// The challenge was computed apart from this code:
//   printf %s VERIFIER | openssl dgst -sha256 -binary | base64 | tr '+/' '-_' | tr -d '='
constexpr const char* kVerifier = "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopq";
// 43 characters: the 32 bytes of a SHA-256 digest make 44 base64 characters, the last of them the
// padding that is cut off. Change it together with kVerifier, or each redeem that should succeed
// fails.
constexpr const char* kChallenge = "kUaLSjXhsOCVA7wFqR444EX_ec7ltFCcMqGdmw9A7iA";

TEST(SignInDesk, ChallengeIsUrlSafeSha256OfTheVerifier) {
  EXPECT_EQ(pkce_challenge(kVerifier), kChallenge);
  EXPECT_TRUE(is_pkce_challenge(kChallenge));
  // One character too many (44), then one too few (42). The third string has the right length of
  // 43 but holds a '+', which belongs to plain base64 and not to the URL-safe alphabet.
  EXPECT_FALSE(is_pkce_challenge(std::string(kChallenge) + "A"));
  EXPECT_FALSE(is_pkce_challenge(std::string(kChallenge).substr(1)));
  EXPECT_FALSE(is_pkce_challenge("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw+cM"));
  EXPECT_FALSE(is_pkce_challenge(""));
}

TEST(SignInDesk, TicketRedeemsOnceWithTheMatchingVerifierOnly) {
  SignInDesk desk;
  const auto start = Clock::now();

  // The desk gets the current time from its caller at both issue and redeem, so one fixed time
  // point keeps expiry out of this test.
  auto ticket = desk.issue_ticket(kChallenge, "Ada", start);
  ASSERT_TRUE(ticket.ok());
  EXPECT_TRUE(std::regex_match(*ticket, std::regex("[A-Za-z0-9_-]{43}")));
  auto name = desk.redeem(*ticket, kVerifier, start);
  ASSERT_TRUE(name.ok()) << name.error().message;
  EXPECT_EQ(*name, "Ada");
  // The same ticket, verifier and time as the redeem that just worked: only the earlier use can
  // make this one fail.
  EXPECT_FALSE(desk.redeem(*ticket, kVerifier, start).ok());

  // A wrong verifier burns the ticket, so it cannot be guessed at repeatedly.
  auto guessed = desk.issue_ticket(kChallenge, "Ada", start);
  ASSERT_TRUE(guessed.ok());
  EXPECT_FALSE(desk.redeem(*guessed, "not-the-verifier", start).ok());
  EXPECT_FALSE(desk.redeem(*guessed, kVerifier, start).ok());

  // A malformed challenge is refused when the ticket is asked for, not later at redeem.
  EXPECT_FALSE(desk.issue_ticket("short", "Ada", start).ok());
  EXPECT_FALSE(desk.redeem("", kVerifier, start).ok());
}

TEST(SignInDesk, TicketExpiresAfterTenMinutes) {
  SignInDesk desk;
  const auto start = Clock::now();
  // Two tickets of the same age are needed because a successful redeem uses a ticket up, so one
  // ticket could not show both sides of the limit.
  auto fresh = desk.issue_ticket(kChallenge, "Ada", start);
  auto stale = desk.issue_ticket(kChallenge, "Bob", start);
  ASSERT_TRUE(fresh.ok() && stale.ok());
  // The limit itself is already too late: at 599 seconds the ticket still works, at 600 it does
  // not.
  EXPECT_TRUE(desk.redeem(*fresh, kVerifier, start + std::chrono::seconds(599)).ok());
  EXPECT_FALSE(desk.redeem(*stale, kVerifier, start + std::chrono::seconds(600)).ok());
}

TEST(HtmlText, EscapesAndFillsWithoutReadingMarkersInValues) {
  EXPECT_EQ(html_escape(R"(<a href="x">'&'</a>)"),
            "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
  // Values go in during a single pass: A becomes the text {{B}}, which stays as it is although B
  // has a value. C has no value, so its marker is left standing.
  EXPECT_EQ(fill_template("{{A}}-{{B}}-{{C}}-{{A}}", {{"A", "{{B}}"}, {"B", "b"}}),
            "{{B}}-b-{{C}}-{{B}}");
  // An opening marker without its closing braces is ordinary text.
  EXPECT_EQ(fill_template("no markers {{ open", {{"A", "a"}}), "no markers {{ open");
}

// Serves one request and reads the answer until the server has closed the connection, so that
// the closed connection waits in TIME_WAIT on the server's port; then stops the server.
int serve_one_request_closed_by_the_server(bool with_port_rules) {
  DevService service;
  httplib::Server server;
  if (with_port_rules)
    DevService::use_port_rules(server);
  service.mount(server);
  // The port has to be known before the thread starts, since both the client below and the caller
  // use it.
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });

  const int client = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // "Connection: close" makes the server end the connection after its answer. The side that closes
  // first is the one that keeps TIME_WAIT, so the client must not close before it has read to the
  // end.
  const std::string request = "GET /chat HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  EXPECT_EQ(send(client, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  char buffer[4096];
  std::string answer;
  // recv returns 0 once the server has closed its side, which ends the loop; a negative result
  // ends it too.
  for (ssize_t got; (got = recv(client, buffer, sizeof buffer, 0)) > 0;)
    answer.append(buffer, static_cast<size_t>(got));
  close(client);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u);

  server.stop();
  thread.join();
  return port;
}

TEST(DevServicePort, ARestartTakesThePortAtOnceAndASecondServiceIsRefused) {
  // The second round is the control: with the library's own socket options the restart is refused,
  // which shows that the lingering connection really blocks the port and that the first round
  // succeeds because of the port rules.
  for (bool with_port_rules : {true, false}) {
    const int port = serve_one_request_closed_by_the_server(with_port_rules);
    ASSERT_GT(port, 0);
    httplib::Server restarted;
    DevService::use_port_rules(restarted);
    // Only a service that set its port up this way leaves it free for the next one at once.
    EXPECT_EQ(restarted.bind_to_port("127.0.0.1", port), with_port_rules);
    if (!with_port_rules)
      continue;
    // "restarted" still holds the port here, so this covers the other half of the rules: a port
    // free of its old service can be taken, one in use cannot be shared.
    httplib::Server beside;
    DevService::use_port_rules(beside);
    EXPECT_FALSE(beside.bind_to_port("127.0.0.1", port));
  }
}

// The service on a free loopback port, in this process.
class DevServiceHttp : public ::testing::Test {
 protected:
  // The thread starts only after the port check. If that check fails, TearDown still runs, which
  // is why it tests joinable() first.
  void SetUp() override {
    service_.mount(server_);
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  void TearDown() override {
    server_.stop();
    if (thread_.joinable())
      thread_.join();
  }
  httplib::Client client() { return httplib::Client("127.0.0.1", port_); }

  // The hook runs on a server thread while the test body reads the list, so both take the mutex.
  // The two members stand before service_, whose hook uses them, so that they are built earlier
  // and destroyed later.
  std::mutex loaded_mutex_;
  std::vector<std::string> loaded_;
  DevService service_{[this](std::string_view page) {
    std::lock_guard lock(loaded_mutex_);
    loaded_.emplace_back(page);
  }};
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

TEST_F(DevServiceHttp, RoutesAnswerWithTheirStatus) {
  auto http = client();
  struct Case {
    const char* path;
    int status;
  };
  // The 204 is the answer of a service without a release folder. The 302 is seen as such because
  // the client does not follow redirects by default. "abc" is refused because it is not a
  // 43-character challenge.
  for (const Case& c : {Case{"/chat", 200}, Case{"/downloads/latest.json", 204},
                        Case{"/nothing-here", 404}, Case{"/", 302}, Case{"/auth/google", 400},
                        Case{"/auth/google?desktop=abc", 400}, Case{"/auth/desktop", 400}}) {
    auto res = http.Get(c.path);
    ASSERT_TRUE(res) << c.path;
    EXPECT_EQ(res->status, c.status) << c.path;
  }
  auto chat = http.Get("/chat");
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(chat->body.find("window.tandemoHelper"), std::string::npos);
}

TEST_F(DevServiceHttp, BrowserSignInReturnsThroughTheDeepLinkAndTheDesktopPage) {
  auto http = client();
  // The page has to carry the challenge along, because the form post that follows sends it back.
  auto request = http.Get(std::string("/auth/google?desktop=") + kChallenge);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->status, 200);
  EXPECT_NE(request->body.find(kChallenge), std::string::npos);

  auto signed_in = http.Post("/auth/google",
                             httplib::Params{{"desktop", kChallenge}, {"name", "  <b>Ada</b>  "}});
  ASSERT_TRUE(signed_in);
  ASSERT_EQ(signed_in->status, 200);
  // The name directly follows "Signed in as ", so its leading blanks are gone, and its markup
  // arrives escaped.
  EXPECT_NE(signed_in->body.find("Signed in as &lt;b&gt;Ada&lt;/b&gt;"), std::string::npos);
  std::smatch link;
  ASSERT_TRUE(std::regex_search(signed_in->body, link,
                                std::regex(R"(tandemo://login\?ticket=([A-Za-z0-9_-]{1,64})\")")));
  // Copied out because the match points into the body of signed_in, which is replaced by the
  // second sign-in below.
  const std::string ticket = link[1];

  // The challenge has the form of a verifier but does not hash to itself, so this is a well-formed
  // request with a wrong secret.
  auto wrong = http.Get("/auth/desktop?ticket=" + ticket + "&verifier=" + kChallenge);
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 400);

  // The wrong verifier used the ticket up; sign in again.
  signed_in = http.Post("/auth/google", httplib::Params{{"desktop", kChallenge}, {"name", "Ada"}});
  ASSERT_TRUE(signed_in);
  ASSERT_TRUE(std::regex_search(signed_in->body, link,
                                std::regex(R"(tandemo://login\?ticket=([A-Za-z0-9_-]{1,64})\")")));
  auto done = http.Get("/auth/desktop?ticket=" + std::string(link[1]) + "&verifier=" + kVerifier);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->status, 200);
  EXPECT_NE(done->body.find("Sign-in finished"), std::string::npos);
  const std::string cookie = done->get_header_value("Set-Cookie");
  ASSERT_EQ(cookie.rfind("tandemo_dev_session=", 0), 0u) << cookie;

  auto anonymous = http.Get("/dev/whoami");
  ASSERT_TRUE(anonymous);
  EXPECT_EQ(anonymous->body, R"({"name":null})");
  // Only the name=value part goes back, without the attributes after the first ';'. The cookie put
  // in front checks that the session is found among several.
  auto me = http.Get("/dev/whoami", {{"Cookie", "other=1; " + cookie.substr(0, cookie.find(';'))}});
  ASSERT_TRUE(me);
  EXPECT_EQ(me->body, R"({"name":"Ada"})");
}

TEST_F(DevServiceHttp, PageLoadReportsReachTheHook) {
  // %2F must arrive decoded as '/'. The list is read right after the answer, so the hook has to be
  // called before the 204 is sent.
  auto res = client().Post("/bench/loaded?page=%2Fchat", "", "text/plain");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 204);
  std::lock_guard lock(loaded_mutex_);
  EXPECT_EQ(loaded_, std::vector<std::string>{"/chat"});
}

// The update endpoint serving a release folder: its manifest and the files beside it, nothing
// outside it.
TEST(DevServiceRelease, ServesTheManifestAndTheFilesOfTheReleaseFolder) {
  // The clock value gives each run its own folder. The release folder lies one level below it, so
  // that outside.txt is a neighbour that ".." would reach.
  const std::filesystem::path base =
      std::filesystem::temp_directory_path() /
      ("tandemo-dev-release-" +
       std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  const std::filesystem::path folder = base / "release";
  std::filesystem::create_directories(folder / "sub");
  const auto write = [](const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  };
  write(folder / "latest.json", R"({"version":"1.4.16"})");
  // The explicit length of 15 keeps the zero byte and what follows it; without it the string would
  // end after 8 characters. The download must return all 15.
  write(folder / "tandemo-helper_1.4.16_amd64.deb", std::string("!<arch>\n\0debian", 15));
  write(folder / "sub" / "hidden", "inside a subfolder");
  write(base / "outside.txt", "outside");

  DevService service({}, folder);
  httplib::Server server;
  service.mount(server);
  const int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread thread([&] { server.listen_after_bind(); });
  httplib::Client http("127.0.0.1", port);

  auto manifest = http.Get("/downloads/latest.json");
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->status, 200);
  EXPECT_EQ(manifest->body, R"({"version":"1.4.16"})");
  EXPECT_EQ(manifest->get_header_value("Content-Type"), "application/json");
  auto package = http.Get("/downloads/tandemo-helper_1.4.16_amd64.deb");
  ASSERT_TRUE(package);
  EXPECT_EQ(package->status, 200);
  EXPECT_EQ(package->body, std::string("!<arch>\n\0debian", 15));
  // %2E%2E%2F decodes to "../", so the check has to hold after decoding as well. Folders and files
  // in subfolders get the same 404 as a missing name.
  for (const char* path :
       {"/downloads/missing.deb", "/downloads/sub", "/downloads/sub/hidden",
        "/downloads/../outside.txt", "/downloads/%2E%2E%2Foutside.txt", "/downloads/.."}) {
    auto refused = http.Get(path);
    ASSERT_TRUE(refused) << path;
    EXPECT_EQ(refused->status, 404) << path;
  }

  server.stop();
  thread.join();
  std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace tandemo_helper::dev_service
