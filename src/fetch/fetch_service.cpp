#include "fetch/fetch_service.h"

#include <thread>

namespace kavor {

void FetchService::get(const std::string& path, bool counted, int64_t limit, std::function<void(FetchAnswer)> reply) {
  std::thread([fetcher = fetcher_, path, counted, limit, reply = std::move(reply)] {
    reply(fetcher->get(path, counted, limit));
  }).detach();
}

}  // namespace kavor
