#include "fetch/https_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "update/transport/url.h"

namespace kavor {

namespace {

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) std::abort();
  });
}

bool isLoopback(const std::string& host) { return host == "127.0.0.1"; }

// One request's state as libcurl hands it the body.
struct Transfer {
  CURL* handle = nullptr;
  int64_t cap = 1;  // limit + 1
  std::string body;
  bool sawHead = false;
  long status = 0;
  bool refused = false;  // not a 200: stopped at the first body byte
  bool full = false;     // limit + 1 bytes in: stopped on purpose
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (!t->sawHead) {
    t->sawHead = true;
    curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &t->status);
    if (t->status != 200) {
      t->refused = true;
      return CURL_WRITEFUNC_ERROR;
    }
    // The declared length only sizes the buffer, never beyond limit + 1.
    curl_off_t declared = -1;
    curl_easy_getinfo(t->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
    if (declared > 0) t->body.reserve(static_cast<size_t>(std::min<int64_t>(t->cap, declared)));
  }
  const int64_t room = t->cap - static_cast<int64_t>(t->body.size());
  if (static_cast<int64_t>(length) >= room) {
    t->body.append(data, static_cast<size_t>(room));
    t->full = true;
    return CURL_WRITEFUNC_ERROR;
  }
  t->body.append(data, length);
  return length;
}

// Headers of every answer: a non-200 answer without a body (a 204, a redirect with no
// body) is known from its status line; stopping at the end of the head spares the rest.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (length == 2 && data[0] == '\r' && data[1] == '\n') {
    long status = 0;
    curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &status);
    // 1xx heads come before the real one.
    if (status >= 200 && status != 200) {
      t->status = status;
      t->refused = true;
      return 0;
    }
  }
  return length;
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

HttpsTransport::HttpsTransport() : HttpsTransport(Options{}) {}

HttpsTransport::HttpsTransport(Options options) : options_(std::move(options)) { globalInit(); }

std::string HttpsTransport::get(const std::string& url, int64_t limit) {
  const std::optional<Url> parsed = Url::parse(url);
  if (!parsed) throw NoAnswer("not a URL: " + url);
  const bool allowed = parsed->scheme == "https" || (parsed->scheme == "http" && isLoopback(parsed->host));
  if (!allowed) throw Refused(0);

  std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
  if (!handle) throw NoAnswer("no request could be made");
  CURL* c = handle.get();
  Transfer transfer;
  transfer.handle = c;
  transfer.cap = cap(limit);

  std::unique_ptr<curl_slist, ListDeleter> headers;
  curl_slist* list = nullptr;
  list = curl_slist_append(list, "Accept-Language: *");
  list = curl_slist_append(list, "Accept:");  // no header beyond the two
  headers.reset(list);

  const std::string text = parsed->text();
  curl_easy_setopt(c, CURLOPT_URL, text.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https,http");
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Kavor");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // A connection of its own per request, nothing kept or reused between requests.
  curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(c, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
  // Time-outs: the connection, then no byte for the request time-out, then the whole.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, options_.requestTimeoutSeconds);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, options_.requestTimeoutSeconds);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, options_.resourceTimeoutSeconds);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (options_.trustedRoot) {
    curl_easy_setopt(c, CURLOPT_CAINFO, options_.trustedRoot->c_str());
    curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  }
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);

  const CURLcode result = curl_easy_perform(c);
  if (transfer.refused) throw Refused(static_cast<int>(transfer.status));
  if (transfer.full) return std::move(transfer.body);
  if (result != CURLE_OK) throw NoAnswer(curl_easy_strerror(result));
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) throw Refused(static_cast<int>(status));
  return std::move(transfer.body);
}

}  // namespace kavor
