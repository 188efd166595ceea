#pragma once
// The fetch service's operation: every request runs on its own thread through the one
// fetcher of the process, so requests of all connections may overlap.
#include <memory>

#include "update/fetcher.h"
#include "update/service_interfaces.h"

namespace kavor {

class FetchService : public KavorFetching {
 public:
  explicit FetchService(std::shared_ptr<Fetcher> fetcher) : fetcher_(std::move(fetcher)) {}
  void get(const std::string& path, bool counted, int64_t limit, std::function<void(FetchAnswer)> reply) override;

 private:
  std::shared_ptr<Fetcher> fetcher_;
};

}  // namespace kavor
