// kavor-bench-summary: reads the JSON reports of the benchmark programs
// (--benchmark_out=FILE --benchmark_out_format=json) and prints one Markdown table: the
// benchmark, what one operation is, the median, the 99th percentile and the mean per
// operation, and the number of operations timed.
//
//   kavor-bench-summary REPORT.json...
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

struct Row {
  std::string name;
  std::string per;
  std::optional<double> median;  // microseconds
  std::optional<double> p99;
  double mean = 0;
  int64_t iterations = 0;
  std::string error;
};

// The benchmark's name without the run options the library appends ("/manual_time",
// "/min_time:0.500", "/repeats:5").
std::string shortName(std::string name) {
  for (const std::string option : {"/manual_time", "/real_time", "/min_time:", "/repeats:", "/iterations:"}) {
    const auto at = name.find(option);
    if (at == std::string::npos) continue;
    const auto end = name.find('/', at + 1);
    name.erase(at, end == std::string::npos ? std::string::npos : end - at);
  }
  return name;
}

double microseconds(double value, const std::string& unit) {
  if (unit == "ns") return value / 1e3;
  if (unit == "ms") return value * 1e3;
  if (unit == "s") return value * 1e6;
  return value;
}

std::string shown(std::optional<double> us) {
  if (!us) return "-";
  char text[32];
  if (*us < 10) {
    std::snprintf(text, sizeof text, "%.2f µs", *us);
  } else if (*us < 1000) {
    std::snprintf(text, sizeof text, "%.1f µs", *us);
  } else {
    std::snprintf(text, sizeof text, "%.2f ms", *us / 1e3);
  }
  return text;
}

std::optional<double> number(const nlohmann::json& run, const char* key) {
  const auto it = run.find(key);
  if (it == run.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: kavor-bench-summary REPORT.json...\n";
    return 2;
  }
  std::vector<Row> rows;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i]);
    // A program whose benchmarks were all filtered out leaves an empty report.
    if (in.peek() == std::ifstream::traits_type::eof()) continue;
    nlohmann::json report;
    try {
      in >> report;
    } catch (const std::exception& e) {
      std::cerr << "kavor-bench-summary: " << argv[i] << ": " << e.what() << "\n";
      return 1;
    }
    for (const auto& run : report.value("benchmarks", nlohmann::json::array())) {
      Row row;
      row.name = shortName(run.value("name", "?"));
      const std::string label = run.value("label", "");
      row.per = label.rfind("per ", 0) == 0 ? label.substr(4) : label;
      const std::string unit = run.value("time_unit", "ns");
      row.mean = microseconds(number(run, "real_time").value_or(0), unit);
      row.median = number(run, "p50_us");
      row.p99 = number(run, "p99_us");
      row.iterations = static_cast<int64_t>(number(run, "iterations").value_or(0));
      if (run.value("error_occurred", false)) row.error = run.value("error_message", "failed");
      rows.push_back(std::move(row));
    }
  }
  std::cout << "| benchmark | per | median | p99 | mean | timed |\n|---|---|---|---|---|---|\n";
  for (const auto& r : rows) {
    if (!r.error.empty()) {
      std::cout << "| " << r.name << " | | skipped: " << r.error << " | | | |\n";
      continue;
    }
    std::cout << "| " << r.name << " | " << (r.per.empty() ? "-" : r.per) << " | " << shown(r.median) << " | "
              << shown(r.p99) << " | " << shown(r.mean) << " | " << r.iterations << " |\n";
  }
  return 0;
}
