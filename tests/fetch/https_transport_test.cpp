/*
 * Runs the HTTPS transport against a loopback server and checks what each get ends in. The helper
 * `answer` turns the three endings, a body, a refusal with a status and no answer, into one
 * comparable value, so most tests set a server rule, ask, and compare. The main fixture shares one
 * server among its tests and clears the rules before each. The TLS test at the end starts a server
 * of its own, because it needs a certificate.
 */
#include "fetch/https_transport.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <thread>
#include <variant>

#include "support/loopback_server.h"

namespace kavor {
namespace {

namespace fs = std::filesystem;

// What a get answered: the body, a refusal's status, or no answer.
struct NoAnswerSeen {
  // Has no members, so any two are equal; the comparison is there so that Answer can be compared
  // as a whole.
  bool operator==(const NoAnswerSeen&) const = default;
};
using Answer = std::variant<std::string, int, NoAnswerSeen>;

// Catches just the transport's two exceptions. Anything else passes through and fails the test.
Answer answer(DataTransport& transport, const std::string& url, int64_t limit) {
  try {
    return transport.get(url, limit);
  } catch (const DataTransport::Refused& refused) {
    // A status of 0 stands for an address the transport declined without asking a server.
    return refused.status();
  } catch (const DataTransport::NoAnswer&) {
    return NoAnswerSeen{};
  }
}

// One server for the whole program; each test sets the rules it needs.
class HttpsTransportGet : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps test programs that run at the same time out of each other's folders.
    root = new fs::path(fs::temp_directory_path() / ("kavor-fetch-root-" + std::to_string(::getpid())));
    fs::create_directories(*root / "files");
    std::ofstream(*root / "files" / "ten") << "0123456789";
    std::ofstream(*root / "files" / "empty") << "";
    std::ofstream(*root / "files" / "target") << "never to be fetched";
    server = new LoopbackServer(*root);
  }
  static void TearDownTestSuite() {
    // The server goes first, since it serves from the folder removed next.
    delete server;
    fs::remove_all(*root);
    delete root;
  }
  // The server outlives each test, so a rule left by one would change the answers of the next.
  void SetUp() override { server->clearRules(); }

  static HttpsTransport::Options quick() {
    HttpsTransport::Options options;
    // Ends a get when the server falls silent; the other limit is larger, so a slow but steady
    // body can still arrive.
    options.requestTimeoutSeconds = 1;
    options.resourceTimeoutSeconds = 10;
    return options;
  }

  static inline fs::path* root = nullptr;
  static inline LoopbackServer* server = nullptr;
  HttpsTransport transport{quick()};
};

TEST_F(HttpsTransportGet, BodiesAreCutOneBytePastTheLimit) {
  server->setRule("/endless", {{"body", "start"}, {"endless", true}});
  // Sends 100 bytes and declares far more. With a limit of 20 the read stops at byte 21, before
  // the missing rest could count as a broken body.
  server->setRule("/lying", {{"body", std::string(100, 'y')}, {"declaredLength", 1000000000000}});
  struct Row {
    std::string path;
    int64_t limit;
    std::string body;
  };
  // A caller tells a body that is too long by its size, limit + 1. For the endless body that is 5
  // + 99996 = 100001 bytes at a limit of 100000.
  const std::vector<Row> rows = {
      {"/files/ten", 10, "0123456789"},          // exactly the limit: whole
      {"/files/ten", 100, "0123456789"},         // below it
      {"/files/ten", 9, "0123456789"},           // one over: limit + 1 bytes
      {"/files/ten", 4, "01234"},                // far over
      {"/files/ten", 0, "0"},                    // limit 0 still shows that there is more
      {"/files/ten", -5, "0"},                   // a negative limit counts as 0
      {"/files/empty", 10, ""},                  // an empty 200 body
      {"/endless", 100000, "start" + std::string(99996, 'x')},  // endless data stops at the cap
      {"/lying", 20, std::string(21, 'y')},      // a declared length far above the limit
  };
  for (const Row& row : rows)
    EXPECT_EQ(answer(transport, server->url(row.path), row.limit), Answer(row.body)) << row.path << " " << row.limit;
}

TEST_F(HttpsTransportGet, EveryStatusButTwoHundredIsRefused) {
  // Holds 204 and 206 too: a success status other than 200 is refused like an error. The rule
  // gives 204 and 304 an empty body because HTTP allows them none.
  for (int status : {204, 206, 301, 304, 404, 500, 503}) {
    server->setRule("/status", {{"status", status}, {"body", status == 204 || status == 304 ? "" : "some body"}});
    EXPECT_EQ(answer(transport, server->url("/status"), 100), Answer(status)) << status;
  }
}

TEST_F(HttpsTransportGet, RedirectsAreRefusedAndNeverFollowed) {
  for (int status : {301, 302, 303, 307, 308}) {
    // The target exists and would answer 200, so a followed redirect would show in the result as
    // well as in the server's list.
    server->setRule("/moved", {{"status", status}, {"headers", {{"Location", "/files/target"}}}});
    EXPECT_EQ(answer(transport, server->url("/moved"), 100), Answer(status)) << status;
  }
  EXPECT_TRUE(server->requestsFor("/files/target").empty());
}

TEST_F(HttpsTransportGet, SendsItsTwoHeadersAndNoCookie) {
  server->setRule("/cookie", {{"body", "ok"}, {"headers", {{"Set-Cookie", "session=secret; Path=/"}}}});
  EXPECT_EQ(answer(transport, server->url("/cookie"), 100), Answer("ok"));
  // The second get is the one that could send the cookie back; the first only receives it.
  EXPECT_EQ(answer(transport, server->url("/cookie"), 100), Answer("ok"));
  const auto requests = server->requestsFor("/cookie");
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.headers.at("user-agent"), "Kavor");
    EXPECT_EQ(request.headers.at("accept-language"), "*");
    EXPECT_FALSE(request.headers.count("cookie"));
  }
}

TEST_F(HttpsTransportGet, BrokenStalledAndSlowBodies) {
  // A body shorter than announced, then the connection closes: no usable answer.
  server->setRule("/truncated", {{"body", "half"}, {"declaredLength", 100}});
  // The limit is far above the four bytes sent, so the cut at the limit cannot hide the early end.
  EXPECT_EQ(answer(transport, server->url("/truncated"), 1000), Answer(NoAnswerSeen{}));
  // Nothing more after the head and a few bytes: the request time-out ends it.
  server->setRule("/stalled", {{"body", "a few"}, {"declaredLength", 100}, {"stall", true}});
  EXPECT_EQ(answer(transport, server->url("/stalled"), 1000), Answer(NoAnswerSeen{}));
  // A slow drip that never pauses for the whole time-out arrives whole.
  server->setRule("/drip", {{"body", "drip by drip"}, {"drip", 0.02}});
  EXPECT_EQ(answer(transport, server->url("/drip"), 1000), Answer("drip by drip"));
}

TEST_F(HttpsTransportGet, OnlyHttpsAndLoopbackHttpAreAsked) {
  // Status 0 for the first three: a well-formed address with another scheme, or plain HTTP to a
  // host that is not loopback, is refused. Text that is no URL at all gives no answer instead.
  EXPECT_EQ(answer(transport, "file:///etc/hostname", 1000), Answer(0));
  EXPECT_EQ(answer(transport, "ftp://127.0.0.1/x", 1000), Answer(0));
  EXPECT_EQ(answer(transport, "http://192.0.2.1/x", 1000), Answer(0));
  EXPECT_EQ(answer(transport, "not a url", 1000), Answer(NoAnswerSeen{}));
}

TEST_F(HttpsTransportGet, NoServerIsNoAnswer) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Port 0 lets the system choose a free port, and getsockname then tells which one it was.
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ::close(s);  // nothing listens on that port now
  EXPECT_EQ(answer(transport, "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x", 10),
            Answer(NoAnswerSeen{}));
}

TEST_F(HttpsTransportGet, ConcurrentRequestsOnOneTransport) {
  std::vector<std::thread> threads;
  // Sized before the threads start and not resized after, so each thread can write its own element
  // without a lock.
  std::vector<Answer> answers(6);
  for (size_t i = 0; i < answers.size(); ++i)
    threads.emplace_back([&, i] { answers[i] = answer(transport, server->url("/files/ten"), 100); });
  // The answers may be read only after every thread has been joined.
  for (auto& t : threads) t.join();
  for (const Answer& a : answers) EXPECT_EQ(a, Answer("0123456789"));
}

TEST(HttpsTransportTls, TrustsOnlyTheGivenRoot) {
  const fs::path root = fs::temp_directory_path() / ("kavor-fetch-tls-" + std::to_string(::getpid()));
  fs::create_directories(root);
  std::ofstream(root / "manifest") << "over TLS";
  {
    LoopbackServer server(root, true);
    HttpsTransport::Options options;
    // The server's own certificate serves as the trusted root, so the same server passes here and
    // fails below with default options.
    options.trustedRoot = server.certificate();
    HttpsTransport trusting(options);
    EXPECT_EQ(answer(trusting, server.url("/manifest"), 100), Answer("over TLS"));
    // With the system's roots the self-signed certificate is not trusted.
    HttpsTransport systemRoots;
    // A failed TLS handshake yields no HTTP status, so it counts as no answer and not as a
    // refusal.
    EXPECT_EQ(answer(systemRoots, server.url("/manifest"), 100), Answer(NoAnswerSeen{}));
  }
  // The block above has ended the server before its folder is removed.
  fs::remove_all(root);
}

}  // namespace
}  // namespace kavor
