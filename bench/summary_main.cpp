// kavor-bench-summary: reads the JSON reports of the benchmark programs
// (--benchmark_out=FILE --benchmark_out_format=json) and prints one Markdown table: the
// benchmark, what one operation is, the median, the 99th percentile and the mean per
// operation, the number of operations timed and, where a benchmark counts what one
// operation handles, how many of them the median operation handles per second. Then the
// side-by-side comparisons (benchmarks "Versus/<what>/kavor" and "Versus/<what>/hunspell")
// as ratios Kavor ÷ Hunspell, and the per-key targets of the composer, each marked met or
// missed.
//
//   kavor-bench-summary REPORT.json...
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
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
  // A counter "<what>_per_s": what, and how many per second.
  std::string rateName;
  std::optional<double> rate;
};

// The per-key targets of the composer (microseconds).
constexpr double kKeyMedianTarget = 50;
constexpr double kKeyP99Target = 1000;
// Kavor's words checked per second at least this many times Hunspell's; its suggestion
// latency at most this fraction of Hunspell's.
constexpr double kCheckRatioTarget = 1;
constexpr double kSuggestRatioTarget = 0.1;

std::string shownRate(double perSecond, const std::string& what) {
  char text[48];
  if (perSecond >= 1e6) {
    std::snprintf(text, sizeof text, "%.2fM %s/s", perSecond / 1e6, what.c_str());
  } else if (perSecond >= 1e3) {
    std::snprintf(text, sizeof text, "%.1fk %s/s", perSecond / 1e3, what.c_str());
  } else {
    std::snprintf(text, sizeof text, "%.1f %s/s", perSecond, what.c_str());
  }
  return text;
}

std::string shownRatio(double ratio) {
  char text[32];
  std::snprintf(text, sizeof text, ratio < 0.1 ? "%.3f" : "%.2f", ratio);
  return text;
}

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

// A benchmark run with repetitions (--benchmark_repetitions, interleaved with the others
// by --benchmark_enable_random_interleaving, so that a change of the machine's speed
// falls on all of them alike) has a row per repetition: it is shown by the repetition of
// the middle median (the lower of the two middle ones for an even count), with the
// operations of all repetitions counted. Interleaving runs them in a random order, so the
// repeated benchmarks are listed by name, where the first of them ran; the others keep
// their place.
std::vector<Row> middleRepetitions(std::vector<Row> rows) {
  std::map<std::string, std::vector<size_t>> byName;
  std::vector<std::string> seen;
  for (size_t i = 0; i < rows.size(); ++i) {
    auto& list = byName[rows[i].name];
    if (list.empty()) seen.push_back(rows[i].name);
    list.push_back(i);
  }
  std::vector<std::string> order;
  bool repeatedListed = false;
  for (const auto& name : seen) {
    if (byName[name].size() == 1) {
      order.push_back(name);
    } else if (!repeatedListed) {
      repeatedListed = true;
      for (const auto& [other, list] : byName) {
        if (list.size() > 1) order.push_back(other);
      }
    }
  }
  std::vector<Row> out;
  for (const auto& name : order) {
    std::vector<size_t> list = byName[name];
    int64_t iterations = 0;
    for (size_t i : list) iterations += rows[i].iterations;
    std::sort(list.begin(), list.end(), [&rows](size_t a, size_t b) {
      return rows[a].median.value_or(0) < rows[b].median.value_or(0);
    });
    Row row = rows[list[(list.size() - 1) / 2]];
    row.iterations = iterations;
    out.push_back(std::move(row));
  }
  return out;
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
      // With repetitions the library adds its own mean, median and spread: the
      // repetitions themselves are taken below instead.
      if (run.value("run_type", "iteration") == "aggregate") continue;
      Row row;
      row.name = shortName(run.value("name", "?"));
      const std::string label = run.value("label", "");
      row.per = label.rfind("per ", 0) == 0 ? label.substr(4) : label;
      const std::string unit = run.value("time_unit", "ns");
      row.mean = microseconds(number(run, "real_time").value_or(0), unit);
      row.median = number(run, "p50_us");
      row.p99 = number(run, "p99_us");
      row.iterations = static_cast<int64_t>(number(run, "iterations").value_or(0));
      for (const auto& [key, value] : run.items()) {
        const std::string suffix = "_per_s";
        if (key.size() > suffix.size() && key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0 &&
            value.is_number()) {
          row.rateName = key.substr(0, key.size() - suffix.size());
          row.rate = value.get<double>();
        }
      }
      if (run.value("error_occurred", false)) row.error = run.value("error_message", "failed");
      rows.push_back(std::move(row));
    }
  }
  rows = middleRepetitions(std::move(rows));
  std::cout << "| benchmark | per | median | p99 | mean | timed | rate |\n|---|---|---|---|---|---|---|\n";
  for (const auto& r : rows) {
    if (!r.error.empty()) {
      std::cout << "| " << r.name << " | | skipped: " << r.error << " | | | | |\n";
      continue;
    }
    std::cout << "| " << r.name << " | " << (r.per.empty() ? "-" : r.per) << " | " << shown(r.median) << " | "
              << shown(r.p99) << " | " << shown(r.mean) << " | " << r.iterations << " | "
              << (r.rate ? shownRate(*r.rate, r.rateName) : "") << " |\n";
  }

  // Side by side: "Versus/<what>/kavor" against "Versus/<what>/hunspell".
  std::map<std::string, std::pair<const Row*, const Row*>> pairs;
  std::vector<std::string> order;
  for (const auto& r : rows) {
    if (!r.error.empty() || r.name.rfind("Versus/", 0) != 0) continue;
    const auto slash = r.name.rfind('/');
    const std::string what = r.name.substr(7, slash - 7);
    const std::string who = r.name.substr(slash + 1);
    if (!pairs.count(what)) order.push_back(what);
    if (who == "kavor") pairs[what].first = &r;
    if (who == "hunspell") pairs[what].second = &r;
  }
  bool headed = false;
  for (const auto& what : order) {
    const auto [kavor, hunspell] = pairs[what];
    if (!kavor || !hunspell) continue;
    if (!headed) {
      std::cout << "\n| Kavor ÷ Hunspell | Kavor | Hunspell | ratio | target | |\n|---|---|---|---|---|---|\n";
      headed = true;
    }
    if (kavor->rate && hunspell->rate && *hunspell->rate > 0) {
      const double ratio = *kavor->rate / *hunspell->rate;
      std::cout << "| " << what << ": " << kavor->rateName << " per second | " << shownRate(*kavor->rate, kavor->rateName)
                << " | " << shownRate(*hunspell->rate, hunspell->rateName) << " | " << shownRatio(ratio) << " | ≥ "
                << shownRatio(kCheckRatioTarget) << " | " << (ratio >= kCheckRatioTarget ? "met" : "missed") << " |\n";
    } else if (kavor->median && hunspell->median && *hunspell->median > 0) {
      const double ratio = *kavor->median / *hunspell->median;
      std::cout << "| " << what << ": median per " << kavor->per << " | " << shown(kavor->median) << " | "
                << shown(hunspell->median) << " | " << shownRatio(ratio) << " | ≤ " << shownRatio(kSuggestRatioTarget)
                << " | " << (ratio <= kSuggestRatioTarget ? "met" : "missed") << " |\n";
    }
  }

  // The composer's keys against their targets.
  headed = false;
  for (const auto& r : rows) {
    if (!r.error.empty() || r.name.rfind("ComposerKeys/", 0) != 0 || !r.median || !r.p99) continue;
    if (!headed) {
      std::cout << "\n| composer key | median (< 50 µs) | p99 (< 1 ms) | |\n|---|---|---|---|\n";
      headed = true;
    }
    const bool met = *r.median < kKeyMedianTarget && *r.p99 < kKeyP99Target;
    std::cout << "| " << r.name << " | " << shown(r.median) << " | " << shown(r.p99) << " | " << (met ? "met" : "missed")
              << " |\n";
  }
  return 0;
}
